#pragma once

// The in-memory window is the tools' own; this name stays for the suites that spell it
// kavrel::test::HeadlessWindow.
#include "InMemoryWindow.h"

namespace kavrel::test
{
using kavrel::tools::HeadlessWindow;
} // namespace kavrel::test
