// The cached dashboard reply is a server's text: any bytes must give
// statistics or "unreadable", never a crash, and what the graph is handed
// must lay out whatever its values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/DashboardStats.h"
#include "records/GraphLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DashboardStats stats = ParseDashboardStats(text);
    if ((stats.state == DashboardStatsState::Empty) != text.empty())
        std::abort();
    if (stats.labels.size() != stats.values.size())
        std::abort();
    if (stats.state != DashboardStatsState::Read && !stats.values.empty())
        std::abort();
    GraphInput input;
    input.client = {0, 0, 440, 200};
    input.fontHeight = 15;
    input.labelCount = stats.labels.size();
    input.values = stats.values;
    const GraphLayout layout = LayoutGraph(input);
    if (layout.points.size() != stats.values.size() || layout.valueLines.size() > 200)
        std::abort();
    return 0;
}
