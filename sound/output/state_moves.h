#ifndef CORVALEN_SOUND_OUTPUT_STATE_MOVES_H
#define CORVALEN_SOUND_OUTPUT_STATE_MOVES_H

#include "sanitizer_build.h"

#include <cstddef>

// A state machine's allowed moves as data: every move the code makes is
// checked against its machine's table, so that the table is the truth
// rather than a comment beside it.
template <typename State> struct StateMove
{
    State from;
    State to;
};

template <typename State, std::size_t N>
constexpr bool MoveAllowed(const StateMove<State> (&moves)[N], State from, State to)
{
    for (const StateMove<State>& move : moves)
        if (move.from == from && move.to == to)
            return true;
    return false;
}

// Debug and sanitizer builds check every move; a move that its table does
// not list ends the process at once, naming the machine and the move, where
// the fault is still fresh. A release build makes the move as asked and
// says nothing: the tests run the same steps in the sanitizer builds, and a
// user's program must not end over its own bookkeeping (a recording under
// way would be lost).
#ifdef NDEBUG
constexpr bool kMovesChecked = kSanitizerBuild;
#else
constexpr bool kMovesChecked = true;
#endif

// Ends the process with one line: `machine` moved from `from` to `to`,
// which `fault` says is wrong.
[[noreturn]] void StateFault(const char* machine, const char* fault, const char* from, const char* to);

// A machine's rows, one per state with its `state` and `name`, are in the
// enum's order, so that a state's row is found by its value.
template <typename Row, std::size_t N> constexpr bool RowsInOrder(const Row (&states)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(states[i].state) != i)
            return false;
    return true;
}

template <typename State, std::size_t N, typename Row, std::size_t M>
void CheckMove(const char* machine, const StateMove<State> (&moves)[N], const Row (&states)[M], State from, State to)
{
    if (kMovesChecked && !MoveAllowed(moves, from, to))
        StateFault(machine, "a move its table does not allow", states[static_cast<std::size_t>(from)].name,
                   states[static_cast<std::size_t>(to)].name);
}

#endif
