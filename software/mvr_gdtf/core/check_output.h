#pragma once

// The library reports a broken internal precondition by printing one line on
// standard output and carrying on; nothing is thrown and nothing else is logged.
namespace MvrGdtf {

// "1 <condition> Failed!"
void PrintCheckLine(const char* condition);
// "(1, \"<message>\") Failed!" (form A) or "(1,\"<message>\") Failed!" (form B)
void PrintStopLineA(const char* message);
void PrintStopLineB(const char* message);
// The message printed as it stands, followed by " Failed!"
void PrintMessageLine(const char* message);

}  // namespace MvrGdtf

#define MVR_CHECK(cond) \
  do { if (!(cond)) ::MvrGdtf::PrintCheckLine(#cond); } while (false)
