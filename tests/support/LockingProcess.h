#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

// Another process that holds the flock locks of files and folders (files
// made when missing), as another instance's running fetch holds its number.
// Kill() ends it as a crash would: the locks go, the files stay.
//
// It is a shell started with posix_spawn, not a fork of the test: a fork
// copies the test's address space, which under ThreadSanitizer's large
// mappings the kernel may refuse (ENOMEM). The shell opens every path, has
// flock(1) lock each open file, says so, and becomes a sleep that keeps them.
class CLockingProcess {
public:
    explicit CLockingProcess(const std::vector<std::filesystem::path>& paths)
    {
        // Single-digit descriptors from 3, as every shell takes them.
        if (paths.empty() || paths.size() > 7)
            return;
        std::string script;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string fd = std::to_string(3 + i);
            const char* open = std::filesystem::is_directory(paths[i]) ? "<" : "<>";
            script += "exec " + fd + open + "\"$" + std::to_string(i + 1) + "\" && flock -n " + fd + " || exit 1; ";
        }
        script += "echo 1 && exec sleep infinity";
        std::vector<std::string> words = {"sh", "-c", script, "sh"};
        for (const auto& path : paths)
            words.push_back(path.native());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        int ready[2];
        if (pipe(ready) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addclose(&actions, ready[1]);
        if (posix_spawnp(&m_child, "sh", &actions, nullptr, argv.data(), environ) != 0)
            m_child = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        char said = '0';
        m_held = m_child > 0 && read(ready[0], &said, 1) == 1 && said == '1';
        close(ready[0]);
    }
    ~CLockingProcess() { Kill(); }
    CLockingProcess(const CLockingProcess&) = delete;
    CLockingProcess& operator=(const CLockingProcess&) = delete;

    bool Held() const { return m_held; }
    void Kill()
    {
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
        m_child = -1;
        m_held = false;
    }

private:
    pid_t m_child = -1;
    bool m_held = false;
};
