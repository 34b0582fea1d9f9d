#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Figures of a first run in a process of its own: the benchmark program
// starts itself again with `--tw-child <name> <argument>`, the child runs the
// registered work once and prints its figure (milliseconds) on standard
// output. Memory a process touches for the first time costs far more than
// memory it reuses, which no loop inside one process shows.
namespace fresh {

using Work = double (*)(const std::string& argument);

inline std::map<std::string, Work>& Registry()
{
    static std::map<std::string, Work> works;
    return works;
}

struct Register {
    Register(const char* name, Work work) { Registry()[name] = work; }
};

inline constexpr const char* kChildFlag = "--tw-child";

// In the child: runs the work named on the command line. False when the
// command line does not ask for a child.
inline bool RunChild(int argc, char** argv, int& exitCode)
{
    if (argc < 2 || std::string(argv[1]) != kChildFlag)
        return false;
    exitCode = 2;
    if (argc != 4)
        return true;
    const auto found = Registry().find(argv[2]);
    if (found == Registry().end())
        return true;
    const double figure = found->second(argv[3]);
    if (figure < 0)
        return true;
    std::printf("%.6f\n", figure);
    exitCode = 0;
    return true;
}

// In the parent: the child's figure, or a negative number when it failed.
inline double RunInChild(const std::string& name, const std::string& argument)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addclose(&actions, channel[1]);
    std::string self = "/proc/self/exe";
    std::string flag = kChildFlag;
    std::string work = name;
    std::string given = argument;
    char* args[] = {self.data(), flag.data(), work.data(), given.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(channel[1]);
    std::string output;
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = ::read(channel[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, std::size_t(got));
    ::close(channel[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::strtod(output.c_str(), nullptr);
}

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace fresh
