#include "store/database.h"

#include <QAtomicInt>
#include <QFile>
#include <QSqlError>

#include <stdexcept>

namespace tamvo::backend {
namespace {

QAtomicInt connectionCounter;

[[noreturn]] void fail(const QString& what, const QSqlError& error) {
    throw std::runtime_error((what + QStringLiteral(": ") + error.text()).toStdString());
}

// Each entry runs once, in order; user_version records how many ran.
const char* const kMigrations[] = {
    R"(CREATE TABLE users (
        id TEXT PRIMARY KEY, email TEXT NOT NULL, display_name TEXT NOT NULL, image_url TEXT NOT NULL DEFAULT '',
        active_voice_preset_id TEXT, spoken_language_hint TEXT NOT NULL DEFAULT '',
        strip_silence INTEGER NOT NULL DEFAULT 1, timezone TEXT NOT NULL DEFAULT 'UTC',
        default_meeting_type TEXT NOT NULL DEFAULT 'general',
        default_summary_language TEXT NOT NULL DEFAULT 'same_as_meeting',
        meeting_summary_instructions TEXT NOT NULL DEFAULT '',
        email_reminder_enabled INTEGER NOT NULL DEFAULT 1,
        config_revision INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL))",
    R"(CREATE TABLE auth_requests (
        state TEXT PRIMARY KEY, challenge TEXT NOT NULL, client TEXT NOT NULL, label TEXT NOT NULL,
        status TEXT NOT NULL, user_id TEXT, created_ms INTEGER NOT NULL, expires_ms INTEGER NOT NULL))",
    R"(CREATE TABLE tokens (
        token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id), label TEXT NOT NULL,
        created_at TEXT NOT NULL, revoked_at TEXT))",
    R"(CREATE TABLE notes (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL DEFAULT '',
        icon TEXT NOT NULL DEFAULT '', parent_id TEXT, tags_csv TEXT NOT NULL DEFAULT '',
        source TEXT NOT NULL DEFAULT 'manual', version INTEGER NOT NULL DEFAULT 1,
        created_at TEXT NOT NULL, updated_at TEXT NOT NULL))",
    "CREATE INDEX notes_user ON notes(user_id, updated_at)",
    R"(CREATE TABLE note_revisions (
        id TEXT PRIMARY KEY, note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
        title TEXT NOT NULL, body TEXT NOT NULL, version INTEGER NOT NULL, source TEXT NOT NULL,
        created_at TEXT NOT NULL))",
    "CREATE INDEX note_revisions_note ON note_revisions(note_id, version)",
    R"(CREATE TABLE note_links (
        source_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE, target_id TEXT NOT NULL,
        context TEXT NOT NULL, created_at TEXT NOT NULL, PRIMARY KEY (source_id, target_id)))",
    "CREATE INDEX note_links_target ON note_links(target_id)",
    R"(CREATE TABLE tasks (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL DEFAULT '',
        status TEXT NOT NULL DEFAULT 'todo', priority INTEGER NOT NULL DEFAULT 4, due_at TEXT,
        tags_csv TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL))",
    R"(CREATE TABLE task_mentions (
        task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE, note_id TEXT NOT NULL,
        position INTEGER NOT NULL, PRIMARY KEY (task_id, note_id)))",
    R"(CREATE TABLE reminders (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, message TEXT NOT NULL, remind_at TEXT NOT NULL,
        status TEXT NOT NULL DEFAULT 'pending', notified_at TEXT, created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL))",
    R"(CREATE TABLE events (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, title TEXT NOT NULL, starts_at TEXT NOT NULL,
        ends_at TEXT, all_day INTEGER NOT NULL DEFAULT 0, location TEXT NOT NULL DEFAULT '',
        notes TEXT NOT NULL DEFAULT '', source TEXT NOT NULL DEFAULT 'manual', created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL))",
    R"(CREATE TABLE presets (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, name TEXT NOT NULL, short_label TEXT NOT NULL DEFAULT '',
        intent TEXT NOT NULL DEFAULT 'paste', output_mode TEXT NOT NULL DEFAULT 'transcribe',
        output_language TEXT NOT NULL DEFAULT 'en', custom_output_language TEXT NOT NULL DEFAULT '',
        cleanup_level TEXT NOT NULL DEFAULT 'medium', writing_style TEXT NOT NULL DEFAULT '',
        style_instruction TEXT NOT NULL DEFAULT '', selection_context INTEGER NOT NULL DEFAULT 1,
        is_built_in INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL, created_at TEXT NOT NULL))",
    R"(CREATE TABLE macros (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, name TEXT NOT NULL, instruction TEXT NOT NULL,
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE dictionary (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, term TEXT NOT NULL, hint TEXT NOT NULL DEFAULT '',
        origin TEXT NOT NULL DEFAULT 'manual', created_at TEXT NOT NULL))",
    R"(CREATE TABLE memory_atoms (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, kind TEXT NOT NULL, key TEXT NOT NULL,
        value_text TEXT NOT NULL, origin TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active',
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE memory_scenarios (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL,
        origin TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active', created_at TEXT NOT NULL))",
    R"(CREATE TABLE memory_profiles (
        user_id TEXT PRIMARY KEY, id TEXT NOT NULL, version INTEGER NOT NULL, content_json TEXT NOT NULL,
        updated_at TEXT NOT NULL))",
    R"(CREATE TABLE onboarding (user_id TEXT PRIMARY KEY, record_json TEXT NOT NULL))",
    R"(CREATE TABLE dictate_sessions (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, text TEXT NOT NULL, transcript TEXT NOT NULL,
        preset_id TEXT, preset_label TEXT NOT NULL, intent TEXT NOT NULL, app_label TEXT NOT NULL,
        created_at TEXT NOT NULL))",
    R"(CREATE TABLE assistant_sessions (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, title TEXT NOT NULL, last_reply TEXT NOT NULL DEFAULT '',
        turn_count INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL))",
    R"(CREATE TABLE assistant_actions (
        id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES assistant_sessions(id) ON DELETE CASCADE,
        turn_index INTEGER NOT NULL, operation TEXT NOT NULL, item_kind TEXT NOT NULL, item_id TEXT NOT NULL,
        label TEXT NOT NULL, undone_at TEXT, created_at TEXT NOT NULL))",
    R"(CREATE TABLE meetings (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, title TEXT NOT NULL, status TEXT NOT NULL,
        meeting_type TEXT NOT NULL, summary_language TEXT NOT NULL, duration_seconds INTEGER NOT NULL,
        transcript TEXT NOT NULL, summary TEXT NOT NULL, note_id TEXT, error_message TEXT NOT NULL DEFAULT '',
        created_at TEXT NOT NULL, updated_at TEXT NOT NULL))",
    R"(CREATE TABLE automations (
        id TEXT PRIMARY KEY, user_id TEXT NOT NULL, name TEXT NOT NULL, instructions TEXT NOT NULL,
        status TEXT NOT NULL, version INTEGER NOT NULL, schedule_kind TEXT NOT NULL, timezone TEXT NOT NULL,
        run_at TEXT, resource_policy TEXT NOT NULL, delivery_policy TEXT NOT NULL,
        created_at TEXT NOT NULL, updated_at TEXT NOT NULL))",
    R"(CREATE TABLE automation_runs (
        id TEXT PRIMARY KEY, automation_id TEXT NOT NULL REFERENCES automations(id) ON DELETE CASCADE,
        trigger_kind TEXT NOT NULL, status TEXT NOT NULL, scheduled_for TEXT, started_at TEXT,
        finished_at TEXT, output_text TEXT NOT NULL, error_code TEXT NOT NULL DEFAULT '',
        attempt_count INTEGER NOT NULL DEFAULT 1))",
    // The first answer to each Idempotency-Key an account sent, for its repeats.
    R"(CREATE TABLE idempotency_keys (
        user_id TEXT NOT NULL, key TEXT NOT NULL, method TEXT NOT NULL, path TEXT NOT NULL, state TEXT NOT NULL,
        status INTEGER NOT NULL DEFAULT 0, content_type TEXT NOT NULL DEFAULT '', body BLOB,
        created_ms INTEGER NOT NULL, PRIMARY KEY (user_id, key)))",
};

}  // namespace

Database::Database(const QString& filePath)
    : _name(QStringLiteral("tamvo-backend-%1").arg(connectionCounter.fetchAndAddRelaxed(1))) {
    // The database is the user's alone; its journal files take its permissions when they are made.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (QFile file(filePath); !file.exists()) file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        if (QFile::exists(filePath + suffix)) QFile::setPermissions(filePath + suffix, ownerOnly);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
    db.setDatabaseName(filePath);
    if (!db.open()) fail(QStringLiteral("cannot open %1").arg(filePath), db.lastError());
    run(QStringLiteral("PRAGMA foreign_keys = ON"));
    run(QStringLiteral("PRAGMA journal_mode = WAL"));
    run(QStringLiteral("PRAGMA busy_timeout = 5000"));
    migrate();
}

Database::~Database() {
    {
        QSqlDatabase db = QSqlDatabase::database(_name, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(_name);
}

QSqlDatabase Database::connection() const {
    return QSqlDatabase::database(_name, false);
}

QSqlQuery Database::run(const QString& sql, std::initializer_list<QVariant> values) const {
    return run(sql, QVariantList(values));
}

QSqlQuery Database::run(const QString& sql, const QVariantList& values) const {
    QSqlQuery query(connection());
    if (!query.prepare(sql)) fail(QStringLiteral("prepare"), query.lastError());
    for (const QVariant& value : values) {
        // An empty QString converts to SQL NULL; text columns want the empty text.
        const bool emptyText = value.typeId() == QMetaType::QString && value.toString().isNull();
        query.addBindValue(emptyText ? QVariant(QStringLiteral("")) : value);
    }
    if (!query.exec()) fail(QStringLiteral("exec"), query.lastError());
    return query;
}

QVariant Database::scalar(const QString& sql, std::initializer_list<QVariant> values) const {
    QSqlQuery query = run(sql, values);
    return query.next() ? query.value(0) : QVariant();
}

void Database::migrate() {
    const int done = scalar(QStringLiteral("PRAGMA user_version")).toInt();
    const int total = int(std::size(kMigrations));
    if (done >= total) return;
    Transaction tx(*this);
    for (int i = done; i < total; ++i) run(QString::fromLatin1(kMigrations[i]));
    // PRAGMA takes no bound values; the number is ours, never input.
    run(QStringLiteral("PRAGMA user_version = %1").arg(total));
    tx.commit();
}

Transaction::Transaction(const Database& db) : _owner(db), _level(++db._depth) {
    if (_level == 1) {
        QSqlDatabase connection = db.connection();
        if (!connection.transaction()) {
            --db._depth;
            fail(QStringLiteral("begin"), connection.lastError());
        }
    } else {
        try {
            db.run(QStringLiteral("SAVEPOINT sp%1").arg(_level));
        } catch (...) {
            --db._depth;
            throw;
        }
    }
}

Transaction::~Transaction() {
    if (!_done) {
        if (_level == 1) {
            _owner.connection().rollback();
        } else {
            QSqlQuery undo(_owner.connection());
            undo.exec(QStringLiteral("ROLLBACK TO sp%1").arg(_level));
            undo.exec(QStringLiteral("RELEASE sp%1").arg(_level));
        }
    }
    --_owner._depth;
}

void Transaction::commit() {
    if (_level == 1) {
        QSqlDatabase connection = _owner.connection();
        if (!connection.commit()) fail(QStringLiteral("commit"), connection.lastError());
    } else {
        _owner.run(QStringLiteral("RELEASE sp%1").arg(_level));
    }
    _done = true;
}

}  // namespace tamvo::backend
