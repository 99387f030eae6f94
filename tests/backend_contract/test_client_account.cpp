#include "client_contract.h"

#include "api/models/account_models.h"
#include "api/models/automation_models.h"
#include "api/models/memory_models.h"
#include "api/models/workspace_models.h"
#include "store/database.h"

#include <QDir>
#include <QSet>

namespace tamvo::backend::test {
namespace test_client_account {

using AccountContract = ClientContractTest;

TEST_F(AccountContract, ProfileChangesEveryKeyTheClientSends) {
    const Me before = call(_client->me());
    EXPECT_FALSE(before.id.isEmpty());
    EXPECT_FALSE(before.email.isEmpty());
    EXPECT_EQ(before.timezone, QStringLiteral("UTC"));
    EXPECT_TRUE(before.stripSilence);
    EXPECT_TRUE(before.emailReminderEnabled);
    EXPECT_FALSE(before.activeVoicePresetId.has_value());

    const Me after = call(_client->updateMe({{"timezone", "America/New_York"},
                                             {"stripSilence", false},
                                             {"spokenLanguageHint", "en-GB"},
                                             {"emailReminderEnabled", false},
                                             {"defaultMeetingType", "standup"},
                                             {"defaultSummaryLanguage", "fr"},
                                             {"meetingSummaryInstructions", "Keep it short"}}));
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.timezone, QStringLiteral("America/New_York"));
    EXPECT_FALSE(after.stripSilence);
    EXPECT_EQ(after.spokenLanguageHint, QStringLiteral("en-GB"));
    EXPECT_FALSE(after.emailReminderEnabled);
    EXPECT_EQ(after.defaultMeetingType, QStringLiteral("standup"));
    EXPECT_EQ(after.defaultSummaryLanguage, QStringLiteral("fr"));
    EXPECT_EQ(after.meetingSummaryInstructions, QStringLiteral("Keep it short"));
    const Me reread = call(_client->me());
    EXPECT_EQ(reread.timezone, after.timezone);
    EXPECT_EQ(reread.meetingSummaryInstructions, after.meetingSummaryInstructions);
}

TEST_F(AccountContract, OnboardingTypedSpokenStaleAndSkipped) {
    nlohmann::ordered_json record = call(_client->getOnboarding());
    EXPECT_EQ(record["status"], "pending");
    EXPECT_EQ(record["step"], 0);
    EXPECT_EQ(record["version"], 1);
    EXPECT_FALSE(record["assistantMessage"].get<std::string>().empty());

    record = call(_client->replyOnboarding(1, 0, QStringLiteral("Engineering")));
    EXPECT_EQ(record["step"], 1);
    EXPECT_EQ(record["version"], 2);
    EXPECT_EQ(record["answers"]["role"], "Engineering");

    const QByteArray wav = silenceWav(0.25);
    record = call(_client->replyOnboarding(2, 1, QString(), wav));
    EXPECT_EQ(record["step"], 2);
    EXPECT_EQ(QString::fromStdString(record["answers"]["apps"].get<std::string>()), heard(wav));

    const auto stale = refusal(_client->replyOnboarding(1, 0, QStringLiteral("Design")));
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(stale->statusCode(), 409);
    EXPECT_EQ(call(_client->getOnboarding())["answers"]["role"], "Engineering");

    record = call(_client->saveOnboarding({{"version", 3}, {"step", 2}, {"status", "skipped"}, {"answers", nlohmann::ordered_json::object()}}));
    EXPECT_EQ(record["status"], "skipped");
    EXPECT_EQ(record["isComplete"], true);
    EXPECT_EQ(call(_client->getOnboarding())["status"], "skipped");
}

TEST_F(AccountContract, PresetsMacrosAndTermsMoveTheCaptureConfigRevision) {
    removeStartingPresets();
    QSet<QString> revisions;
    const auto revisionMoved = [&]() {
        const QString revision = call(_client->captureConfig()).revision;
        EXPECT_FALSE(revision.isEmpty());
        const bool fresh = !revisions.contains(revision);
        revisions.insert(revision);
        return fresh;
    };
    ASSERT_TRUE(revisionMoved());

    VoicePreset email;
    email.name = QStringLiteral("Email");
    email.shortLabel = QStringLiteral("E");
    email.intent = QStringLiteral("compose");
    email.outputMode = QStringLiteral("translate");
    email.outputLanguage = QStringLiteral("fr");
    email.cleanupLevel = QStringLiteral("high");
    email.styleInstruction = QStringLiteral("formal");
    email.selectionContext = false;
    const VoicePreset first = call(_client->createPreset(email.toBody()));
    EXPECT_FALSE(first.id.isEmpty());
    EXPECT_EQ(first.name, QStringLiteral("Email"));
    EXPECT_TRUE(first.isCompose());
    EXPECT_TRUE(first.translates());
    EXPECT_EQ(first.outputLanguage, QStringLiteral("fr"));
    EXPECT_EQ(first.cleanupLevel, QStringLiteral("high"));
    EXPECT_EQ(first.styleInstruction, QStringLiteral("formal"));
    EXPECT_FALSE(first.selectionContext);
    EXPECT_FALSE(first.isBuiltIn);
    EXPECT_EQ(first.slot, 1);
    EXPECT_TRUE(revisionMoved());

    VoicePreset notesPreset;
    notesPreset.name = QStringLiteral("Notes");
    const VoicePreset second = call(_client->createPreset(notesPreset.toBody()));
    EXPECT_EQ(second.slot, 2);
    VoicePreset::Changes rename;
    rename.name = QStringLiteral("Mail");
    const VoicePreset renamed = call(_client->updatePreset(first.id, first.copyWith(rename).toBody()));
    EXPECT_EQ(renamed.name, QStringLiteral("Mail"));
    EXPECT_EQ(renamed.styleInstruction, QStringLiteral("formal"));
    EXPECT_TRUE(revisionMoved());

    const std::vector<VoicePreset> reordered = call(_client->reorderPresets({second.id, first.id}));
    ASSERT_EQ(reordered.size(), 2u);
    EXPECT_EQ(reordered[0].id, second.id);
    EXPECT_EQ(reordered[0].slot, 1);
    EXPECT_EQ(reordered[1].id, first.id);
    EXPECT_TRUE(revisionMoved());
    EXPECT_EQ(call(_client->updateMe({{"activeVoicePresetId", second.id.toStdString()}})).activeVoicePresetId, second.id);

    const RewriteMacro macro = call(_client->createMacro({{"name", "Shorter"}, {"instruction", "Make it shorter"}}));
    EXPECT_EQ(macro.instruction, QStringLiteral("Make it shorter"));
    EXPECT_TRUE(revisionMoved());
    EXPECT_EQ(call(_client->updateMacro(macro.id, {{"name", "Short"}, {"instruction", "Half the length"}})).name, QStringLiteral("Short"));
    EXPECT_TRUE(revisionMoved());

    const DictionaryTerm term = call(_client->createDictionaryTerm({{"term", "Kubernetes"}, {"hint", "the tool"}}));
    EXPECT_EQ(term.term, QStringLiteral("Kubernetes"));
    EXPECT_EQ(term.hint, QStringLiteral("the tool"));
    EXPECT_TRUE(revisionMoved());
    EXPECT_EQ(call(_client->updateDictionaryTerm(term.id, {{"term", "kubectl"}, {"hint", ""}})).term, QStringLiteral("kubectl"));
    const std::vector<DictionaryTerm> terms = call(_client->listDictionary());
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].term, QStringLiteral("kubectl"));
    EXPECT_TRUE(terms[0].hint.isEmpty());

    const CaptureConfig config = call(_client->captureConfig());
    ASSERT_EQ(config.presets.size(), 2u);
    EXPECT_EQ(config.presets[0].id, second.id);
    EXPECT_EQ(config.presets[1].name, QStringLiteral("Mail"));
    ASSERT_EQ(config.macros.size(), 1u);
    EXPECT_EQ(config.macros[0].instruction, QStringLiteral("Half the length"));
    EXPECT_EQ(config.me.activeVoicePresetId, second.id);

    // Deleting the active preset clears the choice rather than leaving a dangling id.
    call(_client->deletePreset(second.id));
    EXPECT_FALSE(call(_client->me()).activeVoicePresetId.has_value());
    call(_client->deleteMacro(macro.id));
    call(_client->deleteDictionaryTerm(term.id));
    EXPECT_TRUE(revisionMoved());
    const CaptureConfig emptied = call(_client->captureConfig());
    ASSERT_EQ(emptied.presets.size(), 1u);
    EXPECT_EQ(emptied.presets[0].id, first.id);
    EXPECT_TRUE(emptied.macros.empty());
    EXPECT_TRUE(call(_client->listDictionary()).empty());
}

TEST_F(AccountContract, MemoryProfileAtomsScenariosExportAndWipe) {
    const MemorySummary empty = call(_client->memorySummary());
    EXPECT_FALSE(empty.profile.has_value());
    EXPECT_EQ(empty.atomCount, 0);

    const MemoryProfile profile =
        call(_client->putMemoryProfile({{"sketch", "Runs a bakery"}, {"conditions", {"busy mornings", " "}}}));
    EXPECT_EQ(profile.sketch(), QStringLiteral("Runs a bakery"));
    EXPECT_EQ(profile.conditions(), QStringList{QStringLiteral("busy mornings")});

    // Facts come from the assistant; scenarios have no route of their own, so one is stored directly.
    ASSERT_EQ(sendForm(QStringLiteral("/assistant/sessions"), {{"text", "remember that my sister is Ana", {}}}, _token).status, 200);
    const QString userId = call(_client->me()).id;
    {
        const Database db(QDir(_dir->filePath(QStringLiteral("data"))).filePath(QStringLiteral("tamvo-backend.sqlite")));
        db.run(QStringLiteral("INSERT INTO memory_scenarios (id, user_id, title, body, origin, created_at) "
                              "VALUES ('scenario-1', ?, 'Late order', 'Call the customer first', 'assistant', '2026-01-01T00:00:00Z')"),
               {userId});
    }

    const std::vector<MemoryAtom> atoms = call(_client->listMemoryAtoms());
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_TRUE(atoms[0].valueText.contains(QStringLiteral("sister is Ana")));
    EXPECT_EQ(atoms[0].origin, QStringLiteral("assistant"));
    const std::vector<MemoryScenario> scenarios = call(_client->listMemoryScenarios());
    ASSERT_EQ(scenarios.size(), 1u);
    EXPECT_EQ(scenarios[0].title, QStringLiteral("Late order"));
    EXPECT_EQ(scenarios[0].body, QStringLiteral("Call the customer first"));
    const MemorySummary summary = call(_client->memorySummary());
    ASSERT_TRUE(summary.profile.has_value());
    EXPECT_EQ(summary.profile->sketch(), QStringLiteral("Runs a bakery"));
    EXPECT_EQ(summary.atomCount, 1);
    EXPECT_EQ(summary.scenarioCount, 1);

    const nlohmann::ordered_json exported = call(_client->exportMemory());
    ASSERT_TRUE(exported.is_object());
    EXPECT_EQ(exported["atoms"].size(), 1u);
    EXPECT_EQ(exported["scenarios"].size(), 1u);
    EXPECT_EQ(exported["profile"]["content"]["sketch"], "Runs a bakery");

    call(_client->forgetMemoryAtom(atoms[0].id));
    EXPECT_TRUE(call(_client->listMemoryAtoms()).empty());
    EXPECT_EQ(refusedStatus(_client->forgetMemoryAtom(atoms[0].id)), 404);
    call(_client->forgetMemoryScenario(scenarios[0].id));
    EXPECT_TRUE(call(_client->listMemoryScenarios()).empty());

    call(_client->wipeMemory());
    const MemorySummary wiped = call(_client->memorySummary());
    EXPECT_FALSE(wiped.profile.has_value());
    EXPECT_EQ(wiped.atomCount, 0);
    EXPECT_EQ(wiped.scenarioCount, 0);
}

TEST_F(AccountContract, AutomationsCreatePauseEditRunAndDelete) {
    call(_client->createTask(QStringLiteral("Open item")));
    const Automation created = call(_client->createAutomation({{"name", "Digest"},
                                                               {"instructions", "Sum up my week"},
                                                               {"scheduleKind", "weekly"},
                                                               {"timezone", "Europe/Paris"},
                                                               {"runAt", "2030-01-07T08:00:00.000Z"},
                                                               {"resourcePolicy", {{"kinds", {"tasks", "notes"}}, {"allowWrites", false}}},
                                                               {"deliveryPolicy", {{"inApp", true}, {"email", true}}}}));
    EXPECT_FALSE(created.id.isEmpty());
    EXPECT_EQ(created.name, QStringLiteral("Digest"));
    EXPECT_EQ(created.instructions, QStringLiteral("Sum up my week"));
    EXPECT_TRUE(created.isActive());
    EXPECT_EQ(created.scheduleKind, AutomationScheduleKind::weekly);
    EXPECT_EQ(created.timezone, QStringLiteral("Europe/Paris"));
    ASSERT_TRUE(created.nextRunAt.has_value());
    EXPECT_EQ(*created.nextRunAt, QDateTime(QDate(2030, 1, 7), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(created.resourcePolicy.kinds, QStringList({QStringLiteral("tasks"), QStringLiteral("notes")}));
    EXPECT_FALSE(created.resourcePolicy.allowWrites);
    EXPECT_TRUE(created.deliveryPolicy.email);
    EXPECT_FALSE(created.schedule.label.isEmpty());

    const Automation paused = call(_client->updateAutomation(created.id, {{"status", "paused"}}));
    EXPECT_FALSE(paused.isActive());
    EXPECT_FALSE(paused.nextRunAt.has_value());
    const Automation edited = call(_client->updateAutomation(created.id, {{"name", "Daily digest"}, {"scheduleKind", "daily"}}));
    EXPECT_EQ(edited.name, QStringLiteral("Daily digest"));
    EXPECT_EQ(edited.scheduleKind, AutomationScheduleKind::daily);
    EXPECT_EQ(edited.status, QStringLiteral("paused"));

    const AutomationRun run = call(_client->runAutomation(created.id));
    EXPECT_EQ(run.trigger, QStringLiteral("manual"));
    EXPECT_EQ(run.status, QStringLiteral("succeeded"));
    EXPECT_TRUE(run.startedAt.has_value());
    EXPECT_TRUE(run.outputText.contains(QStringLiteral("Open tasks: 1")));
    EXPECT_TRUE(run.outputText.contains(QStringLiteral("Notes: 0")));
    const std::vector<AutomationRun> runs = call(_client->listAutomationRuns(created.id));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].outputText, run.outputText);
    const std::vector<Automation> all = call(_client->listAutomations());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, QStringLiteral("Daily digest"));

    call(_client->deleteAutomation(created.id));
    EXPECT_TRUE(call(_client->listAutomations()).empty());
    EXPECT_EQ(refusedStatus(_client->runAutomation(created.id)), 404);
    EXPECT_EQ(refusedStatus(_client->listAutomationRuns(created.id)), 404);
}

}  // namespace
}  // namespace tamvo::backend::test
