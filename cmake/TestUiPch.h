// Window tests: the shared wx headers and the test framework, compiled once.
#include "WxPch.h"
#include "TestPch.h"
