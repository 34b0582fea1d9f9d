// Must not compile: data handed to LogPrintf as its format.
#include <string>

#include "platform/FileLog.h"

void LogServerReply(const std::string& reply)
{
    LogPrintf(reply.c_str());
}
