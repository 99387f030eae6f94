#pragma once

#include "../desk_boards/desk_backend.h"

namespace tamvo::test {

// The backend the boards talk to, on a loopback server. Each route answers what the test set last
// (lists empty, writes echo a task by default).
class BoardsBackend : public DeskBackend {
public:
    BoardsBackend();
};

}  // namespace tamvo::test
