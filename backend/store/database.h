#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace tamvo::backend {

// The SQLite database under the data folder. Every statement is prepared with bound values;
// failures throw std::runtime_error (an internal error, never the client's fault). A null QString
// binds as the empty text; only an invalid QVariant binds as NULL.
class Database {
public:
    explicit Database(const QString& filePath);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QSqlQuery run(const QString& sql, std::initializer_list<QVariant> values = {}) const;
    QSqlQuery run(const QString& sql, const QVariantList& values) const;
    // The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, std::initializer_list<QVariant> values = {}) const;

    QSqlDatabase connection() const;

private:
    friend class Transaction;
    void migrate();

    QString _name;
    // Open transactions; inner ones are savepoints.
    mutable int _depth = 0;
};

// Commits on commit(); rolls back when left without it (an exception on the way). Nested
// transactions become savepoints, so a store function can be called inside a larger one.
class Transaction {
public:
    explicit Transaction(const Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    const Database& _owner;
    int _level;
    bool _done = false;
};

}  // namespace tamvo::backend
