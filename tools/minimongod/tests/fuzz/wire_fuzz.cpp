// libFuzzer target: any bytes as one wire message (after a valid length header) are answered or
// refused without a crash, a leak or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine.h"
#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < minimongod::kHeaderSize || size > 1 << 20) return 0;
  std::string msg(reinterpret_cast<const char*>(data), size);
  uint32_t len = static_cast<uint32_t>(size);
  std::memcpy(&msg[0], &len, 4);  // the connection reads exactly the announced length
  minimongod::Engine engine;
  minimongod::ConnContext conn;
  minimongod::Outcome o = minimongod::HandleMessage(engine, conn, msg, 1);
  // A second message on the same engine, so commands meet the state the first one left.
  minimongod::HandleMessage(engine, conn, msg, 2);
  return o.action == minimongod::Action::Reply && o.reply.size() < 21 ? 1 : 0;
}
