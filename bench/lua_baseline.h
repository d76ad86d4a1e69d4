#pragma once
// The baselines in the Lua 5.4 interpreter: a chunk run once an iteration in
// one state, its result checked against the answer expected.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <string>

namespace kvbench {

// Runs text each iteration; an error of the chunk, or a last result other
// than expected, skips the benchmark with its reason.
inline void run_lua(benchmark::State& state, const char* text, std::int64_t expected) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_Integer value = 0;
  for (auto _ : state) {
    if (luaL_dostring(L, text) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    value = lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  lua_close(L);
  if (value != expected) state.SkipWithError(("wrong answer " + std::to_string(value)).c_str());
}

}  // namespace kvbench
