#include "boards_backend.h"

namespace tamvo::test {

BoardsBackend::BoardsBackend() {
    answer("GET", "/workspace/tasks", "[]");
    answer("GET", "/workspace/notes", "[]");
    answer("GET", "/workspace/reminders", "[]");
    answer("POST", "/workspace/tasks", R"({"id":"t-new","title":"made","status":"todo"})");
    answer("PATCH", "/workspace/tasks/*", R"({"id":"t1","title":"changed","status":"doing"})");
    answerEmpty("DELETE", "/workspace/tasks/*");
    answer("POST", "/workspace/reminders", R"({"id":"r-new","message":"made","remindAt":"2026-03-03T12:00:00Z","status":"pending"})");
    answer("PATCH", "/workspace/reminders/*", R"({"id":"r1","message":"changed","remindAt":"2026-03-03T12:00:00Z","status":"done"})");
    answerEmpty("DELETE", "/workspace/reminders/*");
}

}  // namespace tamvo::test
