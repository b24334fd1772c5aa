// Waiting on the program's state from a test: the answers of `state` asked
// again until they show what the test waits for.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "program.h"

namespace e2e {

// The first state of which `pred` holds; a failure, and the last state,
// when none came within `limit` or the program stopped answering.
template <class Pred>
nlohmann::json WaitFor(Program& p, Pred pred, std::chrono::seconds limit = 120s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  nlohmann::json s;
  do {
    s = p.State();
    if (!s.is_object()) break;
    if (pred(s)) return s;
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < deadline);
  ADD_FAILURE() << "the state never came; last: " << s.dump();
  return s;
}

inline bool HasBox(const nlohmann::json& s) { return s["messagebox"].is_object(); }

// The dialog `id` is up. A state between two windows has no dialog (null),
// which a const json cannot be indexed into: a wait's test of it would
// throw instead of waiting on.
inline bool IsDialog(const nlohmann::json& s, int id) { return s["dialog"].is_object() && s["dialog"]["id"] == id; }

// The text of the message box that is up, or "".
inline std::string BoxText(const nlohmann::json& s) {
  return s["messagebox"].is_object() ? s["messagebox"]["text"].get<std::string>() : "";
}

}  // namespace e2e
