#pragma once

#include <string>

// One request to the service's sync folder, to see whether the program
// reaches the service with its certificate verified (a diagnosis from the
// command line; nothing of the reply is used).
struct CloudProbeResult {
    bool reached = false; // an HTTP reply came over verified TLS
    int result = 0;       // the transport's result
    int status = 0;       // the HTTP status
};

CloudProbeResult ProbeCloudService();
// One line for the person: the address, and reached or why not.
std::string DescribeProbe(const CloudProbeResult& probe);
