#include "updater/update_failure_text.h"

#include "core/mirevo.h"
#include "core/update_errors.h"
#include "updater/update_surfaces.h"

#include <engine/method_channel.h>

#include <algorithm>
#include <cerrno>

namespace tamvo {

using namespace update;

namespace {

bool startsWithAny(const QString& text, std::initializer_list<const char*> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&text](const char* p) { return text.startsWith(QLatin1String(p)); });
}

QString stateWords(const QString& message) {
    // Words the surfaces themselves raise.
    if (message == updatetext::kCaptureBusy || message == updatetext::kSaveCancelled) return message;
    if (message == QLatin1String("Current app version is unavailable.")) return updatefailure::kVersionUnknown;
    if (message == QLatin1String("This update must be installed from a fresh download.")) return updatefailure::kFreshInstallOnly;
    if (message == QLatin1String("No zip-first update is available.")) return updatefailure::kNothingToDownload;
    if (message == QLatin1String("No downloaded update is ready to install.")) return updatefailure::kNothingToInstall;
    if (message.startsWith(QLatin1String("Update check result"))) return updatefailure::kCheckAgain;
    // What the next start found of an install.
    if (message == QLatin1String("Native helper did not confirm a completed install.") ||
        message == QLatin1String("Pending install did not complete after relaunch.")) {
        return updatefailure::kInterrupted;
    }
    if (message == QLatin1String("Could not verify native install transaction status.") ||
        message == QLatin1String("Could not verify completed install after relaunch.")) {
        return updatefailure::kUnconfirmed;
    }
    if (message == QLatin1String("Completed install stage cleanup failed.")) return updatefailure::kCleanupFailed;
    // The stage, its provenance or its signature did not hold up right before the install.
    if (startsWithAny(message, {"Staged ", "Retained verified stage", "Persisted install transaction", "Native install handoff",
                                "Checked release package", "The staged app folder"})) {
        return updatefailure::kNotVerified;
    }
    if (message == QLatin1String("Recovery marker readback did not match the write.")) return updatefailure::kInstallFailed;
    return updatefailure::kGeneric;
}

bool permissionError(int osError) { return osError == EACCES || osError == EPERM || osError == EROFS; }

// The installer's error codes (the native end of the "mirevo" channel).
QString installerWords(const QString& code) {
    if (code == QLatin1String("diskFull")) return updatefailure::kDiskFull;
    if (code == QLatin1String("notWritable")) return updatetext::kNotWritableAdvice;
    if (code == QLatin1String("stageRejected")) return updatefailure::kNotVerified;
    if (code == QLatin1String("relaunchFailure")) return updatefailure::kRestartFailed;
    if (code == QLatin1String("unsupported")) return updatefailure::kCannotInstallHere;
    return updatefailure::kInstallFailed;
}

}  // namespace

QString updateFailureText(std::exception_ptr error) {
    if (!error) return updatefailure::kGeneric;
    try {
        std::rethrow_exception(error);
    } catch (const InsufficientDiskSpaceException&) {
        return updatefailure::kNotEnoughSpace;
    } catch (const ArtifactMismatchException&) {
        return updatefailure::kNotVerified;
    } catch (const FileSystemException& e) {
        if (e.diskFull()) return updatefailure::kDiskFull;
        if (permissionError(e.osError())) return updatetext::kNotWritableAdvice;
        return updatefailure::kCannotSave;
    } catch (const StateError& e) {
        return stateWords(e.message());
    } catch (const FormatException&) {
        return updatefailure::kNotVerified;
    } catch (const JsonTypeError&) {
        return updatefailure::kNotVerified;
    } catch (const UpdateDownloadSizeLimitException&) {
        return updatefailure::kNotVerified;
    } catch (const HttpClientException&) {
        return updatefailure::kUnreachable;
    } catch (const UpdateTimeoutException&) {
        return updatefailure::kUnreachable;
    } catch (const HttpException&) {
        return updatefailure::kServerTrouble;
    } catch (const UnsupportedOperationError&) {
        return updatefailure::kNotForThisComputer;
    } catch (const uiengine::PlatformException& e) {
        if (e.code == QString::fromLatin1(update::kPrivilegedHelperApprovalRequired)) return updatetext::kApprovalAdvice;
        return installerWords(e.code);
    } catch (const uiengine::MissingPluginException&) {
        return updatefailure::kCannotInstallHere;
    } catch (...) {
        return updatefailure::kGeneric;
    }
}

}  // namespace tamvo
