#pragma once

#include <QString>

#include <exception>

namespace tamvo {

// What the update surfaces say when an update step failed: what happened and what the user can
// do, in words. The error's own text (its kind, message, paths and digests) belongs in the problem
// report and the log, never on a surface.
namespace updatefailure {
inline const QString kNotVerified =
    QStringLiteral("The update could not be verified and was not installed. Your current version is unchanged.");
inline const QString kDiskFull =
    QStringLiteral("The disk is full. Free some space, then try again. Your current version is unchanged.");
inline const QString kNotEnoughSpace = QStringLiteral(
    "There is not enough free disk space to unpack the update. Free some space, then try again. Your current version "
    "is unchanged.");
inline const QString kUnreachable = QStringLiteral(
    "Cannot reach the update server. Check your connection, then try again. Your current version is unchanged.");
inline const QString kServerTrouble =
    QStringLiteral("The update server did not answer as expected. Try again later. Your current version is unchanged.");
inline const QString kCannotSave =
    QStringLiteral("The update could not be saved on this computer. Your current version is unchanged.");
inline const QString kNotForThisComputer =
    QStringLiteral("This update cannot be installed on this computer. Your current version is unchanged.");
inline const QString kFreshInstallOnly =
    QStringLiteral("This update must be installed from a fresh download. Your current version is unchanged.");
inline const QString kCannotInstallHere = QStringLiteral(
    "This copy of Tamvo Assistant cannot install updates: it does not run from an installed folder. Your current "
    "version is unchanged.");
inline const QString kInstallFailed = QStringLiteral(
    "The update could not be installed. Your current version is unchanged. Try again, or copy the update report for "
    "details.");
inline const QString kRestartFailed = QStringLiteral(
    "The update was installed, but Tamvo Assistant could not start again. Quit it from the tray and open it again.");
inline const QString kInterrupted =
    QStringLiteral("The last update was interrupted and was not installed. Your current version is unchanged.");
inline const QString kUnconfirmed = QStringLiteral(
    "Tamvo Assistant could not tell whether the last update was installed. Check for updates to try again.");
inline const QString kCleanupFailed =
    QStringLiteral("The update was installed, but its downloaded files could not be removed.");
inline const QString kVersionUnknown =
    QStringLiteral("Tamvo Assistant could not read its own version, so it cannot look for updates.");
inline const QString kCheckAgain = QStringLiteral("The update has to be checked again first. Press Check for updates.");
inline const QString kNothingToDownload = QStringLiteral("There is no update to download. Check for updates first.");
inline const QString kNothingToInstall = QStringLiteral("No update has been downloaded yet. Download it first.");
inline const QString kGeneric = QStringLiteral(
    "The update did not work. Your current version is unchanged. Copy the update report for details.");
}  // namespace updatefailure

// The words for `error`; the guard texts a surface raises itself ("Finish or cancel capture before
// restarting.") are their own words.
QString updateFailureText(std::exception_ptr error);

}  // namespace tamvo
