// REST load on the local backend: the built tamvo-backend runs as its own process on a free
// loopback port, and N concurrent app clients (TamvoClient, one coroutine each) create, read and
// update notes, tasks and reminders for a fixed time. Every acknowledged write is remembered and
// read back at the end: a missing row, a wrong value or a row nobody wrote is a lost write.
// The reference, measured in the same run with the same clients, is GET /health: the cost of one
// round trip through the client and the HTTP server without any route work.
//
// The clients are spread over a few threads, each with its own event loop, so that the client
// side (one access manager per call, JSON decoding) does not become the thing measured.
//
// A last phase checks durability: the clients write for --crash-seconds while the backend is
// killed with SIGKILL halfway through and started again on the same port and data. Requests that
// got no answer then are neither acknowledged nor errors; every acknowledged write must still read
// back afterwards (a write whose answer was lost may have landed or not, and is not checked).
//
// Usage: bench_backend_load [--clients 50] [--seconds 20] [--threads 4] [--crash-seconds 6]
//                           [--backend <tamvo-backend>]

#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <random>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/types.h>

namespace {

using tamvo::CreateTaskOptions;
using tamvo::TamvoClient;
using tamvo::TamvoClientException;
using tamvo::WorkspaceNote;
using tamvo::WorkspaceReminder;
using tamvo::WorkspaceTask;
using SteadyClock = std::chrono::steady_clock;

constexpr int kDefaultClients = 50;
constexpr int kDefaultSeconds = 20;
constexpr int kDefaultThreads = 4;
constexpr int kReferenceSeconds = 3;
constexpr int kDefaultCrashSeconds = 6;
// Past this the run is abandoned: the bench must always end.
constexpr int kWatchdogExtraSeconds = 120;

enum class Op { CreateNote, UpdateNote, GetNote, CreateTask, UpdateTask, GetTask, CreateReminder, UpdateReminder, List, Health };
constexpr int kOpCount = int(Op::Health) + 1;
const char* const kOpNames[kOpCount] = {"createNote", "updateNote", "getNote",        "createTask", "updateTask",
                                        "getTask",    "createReminder", "updateReminder", "list",    "health"};
bool isWrite(Op op) {
    return op == Op::CreateNote || op == Op::UpdateNote || op == Op::CreateTask || op == Op::UpdateTask ||
           op == Op::CreateReminder || op == Op::UpdateReminder;
}

// Percent of the mix; reads of an item need one the client wrote, else it creates one.
struct Weighted {
    Op op;
    int weight;
};
const Weighted kMix[] = {{Op::CreateNote, 15}, {Op::UpdateNote, 15}, {Op::GetNote, 15},       {Op::CreateTask, 10},
                         {Op::UpdateTask, 10}, {Op::GetTask, 10},    {Op::CreateReminder, 10}, {Op::UpdateReminder, 5},
                         {Op::List, 10}};

// What one client knows it wrote, as last acknowledged.
struct NoteRecord {
    QString title;
    QString body;
    int64_t version = 1;
};
struct TaskRecord {
    QString title;
    QString status;
};
struct ReminderRecord {
    QString message;
    QString remindAt;
};
struct Written {
    std::map<QString, NoteRecord> notes;
    std::map<QString, TaskRecord> tasks;
    std::map<QString, ReminderRecord> reminders;
    // The item an update is under way for, and the items whose last update got no answer: those
    // may hold either value and are no longer checked.
    QString inFlight;
    std::set<QString> uncertain;

    void forgetInFlight() {
        if (inFlight.isEmpty()) return;
        notes.erase(inFlight);
        tasks.erase(inFlight);
        reminders.erase(inFlight);
        uncertain.insert(inFlight);
        inFlight.clear();
    }
};

struct Stats {
    std::vector<double> latencyMs[kOpCount];
    int64_t errors = 0;
    // Requests that got no answer while the backend was down (the durability phase only).
    int64_t unanswered = 0;
    int64_t staleReads = 0;
    std::vector<QString> firstErrors;

    void error(const QString& what) {
        ++errors;
        if (firstErrors.size() < 10) firstErrors.push_back(what);
    }
    void merge(Stats&& other) {
        for (int op = 0; op < kOpCount; ++op) {
            latencyMs[op].insert(latencyMs[op].end(), other.latencyMs[op].begin(), other.latencyMs[op].end());
        }
        errors += other.errors;
        unanswered += other.unanswered;
        staleReads += other.staleReads;
        for (QString& e : other.firstErrors) {
            if (firstErrors.size() < 10) firstErrors.push_back(std::move(e));
        }
    }
};

// The clients of one thread.
struct Load {
    const TamvoClient* client = nullptr;
    SteadyClock::time_point deadline;
    bool healthOnly = false;
    // The backend is killed during the phase: a request without an answer is expected.
    bool outage = false;
    Stats stats;
};

tamvo::TokenProvider tokenProvider(const QString& token) {
    return [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
}

template <typename T>
const QString& pickKey(const std::map<QString, T>& items, std::mt19937& random) {
    auto it = items.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, items.size() - 1)(random));
    return it->first;
}

Op pickOp(std::mt19937& random, const Written& written) {
    int roll = std::uniform_int_distribution<int>(0, 99)(random);
    Op op = Op::List;
    for (const Weighted& w : kMix) {
        if (roll < w.weight) {
            op = w.op;
            break;
        }
        roll -= w.weight;
    }
    if ((op == Op::UpdateNote || op == Op::GetNote) && written.notes.empty()) return Op::CreateNote;
    if ((op == Op::UpdateTask || op == Op::GetTask) && written.tasks.empty()) return Op::CreateTask;
    if (op == Op::UpdateReminder && written.reminders.empty()) return Op::CreateReminder;
    return op;
}

QString remindTime(std::mt19937& random) {
    const QDateTime base(QDate(2027, 1, 1), QTime(9, 0), Qt::UTC);
    return base.addSecs(std::uniform_int_distribution<int>(0, 365 * 24 * 60)(random) * 60).toString(Qt::ISODateWithMs);
}

// One operation; false when what came back is not what this client wrote.
QCoro::Task<bool> perform(Op op, const TamvoClient& client, int index, int64_t serial, Written& written, std::mt19937& random) {
    const QString tag = QStringLiteral("c%1-%2").arg(index).arg(serial);
    switch (op) {
    case Op::CreateNote: {
        const WorkspaceNote note = co_await client.createNote(QStringLiteral("Note ") + tag);
        written.notes[note.id] = {note.title, note.body, note.version};
        co_return note.title == QStringLiteral("Note ") + tag;
    }
    case Op::UpdateNote: {
        const QString id = pickKey(written.notes, random);
        NoteRecord& record = written.notes[id];
        const QString body = QStringLiteral("Edited ") + tag;
        nlohmann::ordered_json changes;
        changes["body"] = body.toStdString();
        changes["expectedVersion"] = record.version;
        written.inFlight = id;
        const WorkspaceNote note = co_await client.updateNote(id, changes);
        written.inFlight.clear();
        const bool ok = note.version == record.version + 1 && note.body == body;
        record = {note.title, note.body, note.version};
        co_return ok;
    }
    case Op::GetNote: {
        const QString id = pickKey(written.notes, random);
        const WorkspaceNote note = co_await client.getNote(id);
        const NoteRecord& record = written.notes[id];
        co_return note.version == record.version && note.body == record.body;
    }
    case Op::CreateTask: {
        CreateTaskOptions options;
        options.priority = std::uniform_int_distribution<int>(1, 5)(random);
        const WorkspaceTask task = co_await client.createTask(QStringLiteral("Task ") + tag, options);
        written.tasks[task.id] = {task.title, task.status};
        co_return task.title == QStringLiteral("Task ") + tag;
    }
    case Op::UpdateTask: {
        const QString id = pickKey(written.tasks, random);
        static const char* const statuses[] = {"todo", "doing", "done"};
        const char* status = statuses[std::uniform_int_distribution<int>(0, 2)(random)];
        nlohmann::ordered_json changes;
        changes["title"] = (QStringLiteral("Task ") + tag).toStdString();
        changes["status"] = status;
        written.inFlight = id;
        const WorkspaceTask task = co_await client.updateTask(id, changes);
        written.inFlight.clear();
        written.tasks[id] = {task.title, task.status};
        co_return task.status == QLatin1String(status) && task.title == QStringLiteral("Task ") + tag;
    }
    case Op::GetTask: {
        const QString id = pickKey(written.tasks, random);
        const WorkspaceTask task = co_await client.getTask(id);
        const TaskRecord& record = written.tasks[id];
        co_return task.title == record.title && task.status == record.status;
    }
    case Op::CreateReminder: {
        const QString at = remindTime(random);
        const WorkspaceReminder reminder = co_await client.createReminder(QStringLiteral("Reminder ") + tag, at);
        written.reminders[reminder.id] = {reminder.message, reminder.remindAt};
        co_return reminder.remindAt == at;
    }
    case Op::UpdateReminder: {
        const QString id = pickKey(written.reminders, random);
        const QString at = remindTime(random);
        nlohmann::ordered_json changes;
        changes["remindAt"] = at.toStdString();
        written.inFlight = id;
        const WorkspaceReminder reminder = co_await client.updateReminder(id, changes);
        written.inFlight.clear();
        written.reminders[id] = {reminder.message, reminder.remindAt};
        co_return reminder.remindAt == at;
    }
    case Op::List: {
        // The lists grow with the run; reading all three in turn keeps the mix even.
        switch (serial % 3) {
        case 0: co_await client.listNotes(); break;
        case 1: co_await client.listTasks(); break;
        default: co_await client.listReminders(); break;
        }
        co_return true;
    }
    case Op::Health:
        co_await client.get(QStringLiteral("/health"));
        co_return true;
    }
    co_return false;
}

QCoro::Task<void> runClient(Load& load, int index, Written& written) {
    std::mt19937 random(uint32_t(index) * 7919u + 1u);
    for (int64_t serial = 0; SteadyClock::now() < load.deadline; ++serial) {
        const Op op = load.healthOnly ? Op::Health : pickOp(random, written);
        const auto start = SteadyClock::now();
        bool unanswered = false;
        try {
            if (!co_await perform(op, *load.client, index, serial, written, random)) ++load.stats.staleReads;
        } catch (const tamvo::ApiTransportError& e) {
            if (load.outage) {
                unanswered = true;
            } else {
                load.stats.error(QStringLiteral("%1: %2").arg(QLatin1String(kOpNames[int(op)]), QString::fromUtf8(e.what())));
            }
        } catch (const TamvoClientException& e) {
            load.stats.error(QStringLiteral("%1: %2 %3").arg(QLatin1String(kOpNames[int(op)])).arg(e.statusCode()).arg(e.message().value_or(QString())));
        } catch (const std::exception& e) {
            load.stats.error(QStringLiteral("%1: %2").arg(QLatin1String(kOpNames[int(op)]), QString::fromUtf8(e.what())));
        }
        if (unanswered) {
            // The backend is away: this write may or may not have landed. Wait a little for it to return.
            written.forgetInFlight();
            ++load.stats.unanswered;
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            continue;
        }
        written.inFlight.clear();
        load.stats.latencyMs[int(op)].push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
    }
}

// Clients `first`, `first + step`, … of `written`.
QCoro::Task<void> runAll(Load& load, std::vector<Written>& written, size_t first, size_t step) {
    std::vector<QCoro::Task<void>> clients;
    for (size_t i = first; i < written.size(); i += step) clients.push_back(runClient(load, int(i), written[i]));
    for (QCoro::Task<void>& client : clients) co_await std::move(client);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p * double(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

struct Figures {
    int64_t requests = 0;
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

Figures figuresOf(const std::vector<double>& latencies, double seconds) {
    Figures f;
    f.requests = int64_t(latencies.size());
    f.perSecond = double(latencies.size()) / seconds;
    f.p50 = percentile(latencies, 0.50);
    f.p99 = percentile(latencies, 0.99);
    f.max = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    return f;
}

// Runs the clients on `threads` threads until the deadline, waits for the requests still in
// flight and answers the elapsed seconds.
double runPhase(const QString& apiBase, const QString& token, bool healthOnly, std::vector<Written>& written, int seconds,
                int threads, Stats& stats, bool outage = false) {
    const auto start = SteadyClock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    std::vector<Stats> perThread(static_cast<size_t>(threads));
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&, t] {
            const TamvoClient client(apiBase, tokenProvider(token));
            Load load;
            load.client = &client;
            load.deadline = deadline;
            load.healthOnly = healthOnly;
            load.outage = outage;
            QCoro::waitFor(runAll(load, written, size_t(t), size_t(threads)));
            perThread[size_t(t)] = std::move(load.stats);
        }));
        workers.back()->start();
    }
    for (const std::unique_ptr<QThread>& worker : workers) worker->wait();
    for (Stats& s : perThread) stats.merge(std::move(s));
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// Waits for one reply in a nested loop; setup and check only, never timed.
QByteArray blockingCall(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url, const QByteArray& body,
                        const QByteArray& contentType, int* status = nullptr) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty()) request.setRawHeader("Content-Type", contentType);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    if (status) *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

// The sign-in handshake, approving in place of the browser; answers the token or empty.
QString signIn(const QString& apiBase) {
    QNetworkAccessManager manager;
    const QByteArray verifier = QByteArray("bench-verifier-").append(QByteArray::number(QDateTime::currentMSecsSinceEpoch())).repeated(2);
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toHex();
    const nlohmann::json begun = nlohmann::json::parse(
        blockingCall(manager, "POST", QUrl(apiBase + QStringLiteral("/desktop-auth/begin")),
                     QByteArray::fromStdString(nlohmann::json{{"challenge", challenge.toStdString()}, {"client", "macos"}, {"label", "Load bench"}}.dump()),
                     "application/json")
            .toStdString(),
        nullptr, false);
    if (!begun.is_object() || !begun.contains("state")) return {};
    const QString state = QString::fromStdString(begun["state"].get<std::string>());
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("state"), state);
    form.addQueryItem(QStringLiteral("decision"), QStringLiteral("approve"));
    blockingCall(manager, "POST", QUrl(apiBase + QStringLiteral("/desktop-auth/authorize")), form.toString(QUrl::FullyEncoded).toUtf8(),
                 "application/x-www-form-urlencoded");
    const nlohmann::json exchanged = nlohmann::json::parse(
        blockingCall(manager, "POST", QUrl(apiBase + QStringLiteral("/desktop-auth/exchange")),
                     QByteArray::fromStdString(nlohmann::json{{"state", state.toStdString()}, {"verifier", verifier.toStdString()}}.dump()),
                     "application/json")
            .toStdString(),
        nullptr, false);
    if (!exchanged.is_object() || !exchanged["token"].is_string()) return {};
    return QString::fromStdString(exchanged["token"].get<std::string>());
}

// Reads everything back and compares it with what the clients were told they wrote; -1 when the
// lists cannot be read.
QCoro::Task<int64_t> lostWrites(const TamvoClient& client, const std::vector<Written>& written, int64_t* checked,
                                int64_t* unacknowledged) {
    std::vector<WorkspaceNote> notes;
    std::vector<WorkspaceTask> tasks;
    std::vector<WorkspaceReminder> reminders;
    try {
        notes = co_await client.listNotes();
        tasks = co_await client.listTasks();
        reminders = co_await client.listReminders();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: cannot read the data back: %s\n", e.what());
        co_return -1;
    }
    std::map<QString, const WorkspaceNote*> noteById;
    for (const WorkspaceNote& n : notes) noteById[n.id] = &n;
    std::map<QString, const WorkspaceTask*> taskById;
    for (const WorkspaceTask& t : tasks) taskById[t.id] = &t;
    std::map<QString, const WorkspaceReminder*> reminderById;
    for (const WorkspaceReminder& r : reminders) reminderById[r.id] = &r;

    int64_t lost = 0;
    size_t expectedNotes = 0, expectedTasks = 0, expectedReminders = 0;
    for (const Written& w : written) {
        expectedNotes += w.notes.size();
        expectedTasks += w.tasks.size();
        expectedReminders += w.reminders.size();
        for (const auto& [id, record] : w.notes) {
            const auto it = noteById.find(id);
            if (it == noteById.end() || it->second->version != record.version || it->second->body != record.body ||
                it->second->title != record.title)
                ++lost;
        }
        for (const auto& [id, record] : w.tasks) {
            const auto it = taskById.find(id);
            if (it == taskById.end() || it->second->title != record.title || it->second->status != record.status) ++lost;
        }
        for (const auto& [id, record] : w.reminders) {
            const auto it = reminderById.find(id);
            if (it == reminderById.end() || it->second->message != record.message || it->second->remindAt != record.remindAt) ++lost;
        }
    }
    *checked = int64_t(expectedNotes + expectedTasks + expectedReminders);
    size_t uncertain = 0;
    for (const Written& w : written) uncertain += w.uncertain.size();
    // Rows nobody was told about are writes that went astray too, unless their answer was lost
    // to the kill: those are counted apart.
    const int64_t extra = int64_t(notes.size() + tasks.size() + reminders.size()) - *checked - int64_t(uncertain);
    *unacknowledged = 0;
    if (extra < 0) lost += -extra;
    else *unacknowledged = extra;
    co_return lost;
}

int intOption(const QStringList& args, const QString& name, int fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int clientCount = intOption(args, QStringLiteral("--clients"), kDefaultClients);
    const int seconds = intOption(args, QStringLiteral("--seconds"), kDefaultSeconds);
    const int threads = std::min(clientCount, intOption(args, QStringLiteral("--threads"), kDefaultThreads));
    const int crashSeconds = intOption(args, QStringLiteral("--crash-seconds"), kDefaultCrashSeconds);
    const qsizetype backendAt = args.indexOf(QStringLiteral("--backend"));
    const QString backend = backendAt >= 0 && backendAt + 1 < args.size() ? args[backendAt + 1] : QStringLiteral(TAMVO_BACKEND_PATH);

    QTemporaryDir dir;
    QProcess server;
    server.setProgram(backend);
    server.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dir.filePath(QStringLiteral("data"))});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    QString apiBase;
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+/api/v1)"));
    while (apiBase.isEmpty() && server.waitForReadyRead(20000)) {
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(server.readAll()));
        if (m.hasMatch()) apiBase = m.captured(1);
    }
    if (apiBase.isEmpty()) {
        std::fprintf(stderr, "bench: %s did not start\n", qPrintable(backend));
        return 2;
    }
    // Nothing in the client times out, so a stuck run is ended from outside every event loop.
    const qint64 serverPid = server.processId();
    std::thread([serverPid, limit = kReferenceSeconds + seconds + crashSeconds + kWatchdogExtraSeconds] {
        std::this_thread::sleep_for(std::chrono::seconds(limit));
        std::fprintf(stderr, "bench: the run did not end in time; abandoned\n");
        ::kill(pid_t(serverPid), SIGKILL);
        std::_Exit(3);
    }).detach();

    const QString token = signIn(apiBase);
    if (token.isEmpty()) {
        std::fprintf(stderr, "bench: sign-in failed\n");
        server.kill();
        return 2;
    }
    const TamvoClient client(apiBase, tokenProvider(token));

    Stats reference;
    std::vector<Written> unused(static_cast<size_t>(clientCount));
    const double referenceSeconds = runPhase(apiBase, token, true, unused, kReferenceSeconds, threads, reference);

    Stats load;
    std::vector<Written> written(static_cast<size_t>(clientCount));
    const double loadSeconds = runPhase(apiBase, token, false, written, seconds, threads, load);

    // Durability: SIGKILL halfway through a write phase, then the same backend again on the same
    // port and data folder.
    const QString port = apiBase.section(QLatin1Char(':'), 2).section(QLatin1Char('/'), 0, 0);
    qint64 restartedPid = 0;
    std::thread killer([&, serverPid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(crashSeconds * 500));
        ::kill(pid_t(serverPid), SIGKILL);
        QProcess::startDetached(backend, {QStringLiteral("--port"), port, QStringLiteral("--data"), dir.filePath(QStringLiteral("data"))},
                                QString(), &restartedPid);
    });
    Stats crash;
    std::vector<Written> crashWritten(static_cast<size_t>(clientCount));
    runPhase(apiBase, token, false, crashWritten, crashSeconds, threads, crash, true);
    killer.join();

    int64_t checked = 0;
    int64_t unacknowledged = 0;
    std::vector<Written> allWritten = written;
    allWritten.insert(allWritten.end(), crashWritten.begin(), crashWritten.end());
    const int64_t lost = QCoro::waitFor(lostWrites(client, allWritten, &checked, &unacknowledged));

    std::vector<double> all, writes, reads;
    for (int op = 0; op < kOpCount; ++op) {
        const std::vector<double>& l = load.latencyMs[op];
        std::vector<double>& kind = isWrite(Op(op)) ? writes : reads;
        all.insert(all.end(), l.begin(), l.end());
        kind.insert(kind.end(), l.begin(), l.end());
    }
    const Figures total = figuresOf(all, loadSeconds);
    const Figures health = figuresOf(reference.latencyMs[int(Op::Health)], referenceSeconds);

    std::printf("tamvo-backend REST load: %d clients on %d threads, %.1f s, loopback, one TamvoClient call per request\n",
                clientCount, threads, loadSeconds);
    std::printf("%-15s %9s %10s %9s %9s %9s\n", "operation", "requests", "req/s", "p50 ms", "p99 ms", "max ms");
    const auto row = [](const char* name, const Figures& f) {
        std::printf("%-15s %9lld %10.1f %9.2f %9.2f %9.2f\n", name, static_cast<long long>(f.requests), f.perSecond, f.p50, f.p99, f.max);
    };
    for (int op = 0; op < int(Op::Health); ++op) row(kOpNames[op], figuresOf(load.latencyMs[op], loadSeconds));
    row("writes", figuresOf(writes, loadSeconds));
    row("reads", figuresOf(reads, loadSeconds));
    row("all", total);
    row("GET /health", health);
    std::printf("ratio all/health: throughput %.2f, p99 latency %.2f\n", total.perSecond / health.perSecond, total.p99 / health.p99);
    std::printf("writes acknowledged and read back: %lld rows checked, %lld lost, %lld stale reads, %lld errors (reference %lld)\n",
                static_cast<long long>(checked), static_cast<long long>(lost), static_cast<long long>(load.staleReads),
                static_cast<long long>(load.errors), static_cast<long long>(reference.errors));
    std::printf("kill -9 after %.1f s of a %d s write phase, restarted on the same data: %lld writes acknowledged, "
                "%lld requests unanswered while down, %lld landed without their answer, %lld errors, %lld stale reads\n",
                crashSeconds / 2.0, crashSeconds, static_cast<long long>(crash.latencyMs[int(Op::CreateNote)].size() +
                                                                         crash.latencyMs[int(Op::UpdateNote)].size() +
                                                                         crash.latencyMs[int(Op::CreateTask)].size() +
                                                                         crash.latencyMs[int(Op::UpdateTask)].size() +
                                                                         crash.latencyMs[int(Op::CreateReminder)].size() +
                                                                         crash.latencyMs[int(Op::UpdateReminder)].size()),
                static_cast<long long>(crash.unanswered), static_cast<long long>(unacknowledged),
                static_cast<long long>(crash.errors), static_cast<long long>(crash.staleReads));
    for (const QString& e : load.firstErrors) std::printf("  error: %s\n", qPrintable(e));
    for (const QString& e : crash.firstErrors) std::printf("  error after the kill: %s\n", qPrintable(e));
    for (const QString& e : reference.firstErrors) std::printf("  reference error: %s\n", qPrintable(e));

    server.terminate();
    if (!server.waitForFinished(10000)) server.kill();
    if (restartedPid > 0) ::kill(pid_t(restartedPid), SIGTERM);
    const bool crashClean = crash.errors == 0 && crash.staleReads == 0 && crash.unanswered > 0;
    return lost == 0 && load.errors == 0 && load.staleReads == 0 && reference.errors == 0 && crashClean ? 0 : 1;
}
