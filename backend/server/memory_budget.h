#pragma once

#include <QtGlobal>

#include <memory>

namespace tamvo {
class Timer;
}

namespace tamvo::backend {

// What the server holds for its clients, over all connections: request heads and bodies still
// being read, answers their clients have not taken yet, and the live sockets' frames, messages
// and queues. One budget for all of it, so that no number of slow or silent clients can make the
// server hold unbounded memory: a holder that would pass it refuses its client instead.
// Memory freed in quantity goes back to the system shortly after: the allocator keeps it
// otherwise.
class MemoryBudget {
public:
    explicit MemoryBudget(qint64 maxBytes);
    ~MemoryBudget();
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    qint64 maxBytes() const { return _max; }
    qint64 used() const { return _used; }
    // The most `used()` ever reached.
    qint64 peak() const { return _peak; }
    // Whether `more` bytes fit beside what is held now.
    bool fits(qint64 more) const { return _used + more <= _max; }
    // Memory freed outside the budget (a closed connection's own objects), which counts towards
    // giving freed memory back.
    void freed(qint64 bytes);

private:
    friend class BudgetShare;
    void change(qint64 delta);

    qint64 _max;
    qint64 _used = 0;
    qint64 _peak = 0;
    qint64 _freedSinceRelease = 0;
    std::unique_ptr<Timer> _release;
};

// One holder's part of a budget, set to what the holder holds now; given back when it goes.
class BudgetShare {
public:
    explicit BudgetShare(std::shared_ptr<MemoryBudget> budget) : _budget(std::move(budget)) {}
    ~BudgetShare() { set(0); }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

    void set(qint64 bytes);
    qint64 bytes() const { return _bytes; }
    // Whether holding `bytes` in all would still fit the budget.
    bool fits(qint64 bytes) const { return !_budget || _budget->fits(bytes - _bytes); }
    const std::shared_ptr<MemoryBudget>& budget() const { return _budget; }

private:
    std::shared_ptr<MemoryBudget> _budget;
    qint64 _bytes = 0;
};

}  // namespace tamvo::backend
