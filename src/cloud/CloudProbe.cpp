/*
 * Sends one request to the cloud service, reduces the reply to a probe result, and turns that into
 * one line of text for the person at the command line.
 */
#include "cloud/CloudProbe.h"

#include "cloud/RequestFrame.h"
#include "platform/ProgramSettings.h"
#include "platform/TextConversion.h"

CloudProbeResult ProbeCloudService()
{
    EndpointRequest request;
    request.body = "{}";
    const EndpointReply reply = SendEndpointRequest(request);
    CloudProbeResult probe;
    probe.result = reply.result;
    probe.status = reply.status;
    // An HTTP 500 counts as reached too, unless the transport itself reported a failure.
    probe.reached = reply.status > 0 && reply.result != kTransportFailed;
    return probe;
}

std::string DescribeProbe(const CloudProbeResult& probe)
{
    std::string text = "Cloud service " + WideToUtf8(GetProgramSettings()->webClientUrl) + ": ";
    if (probe.reached)
        return text + "reached over verified TLS, HTTP status " + std::to_string(probe.status);
    if (probe.result == kNoConnection)
        return text + "not reached: no connection";
    return text + "not reached: the request failed (certificate, time-out or address; see the log)";
}
