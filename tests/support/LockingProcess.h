#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// Another process that holds the flock locks of files and folders (files
// made when missing), as another instance's running fetch holds its number.
// Kill() ends it as a crash would: the locks go, the files stay.
class CLockingProcess {
public:
    explicit CLockingProcess(const std::vector<std::filesystem::path>& paths)
    {
        std::vector<std::string> names;
        std::vector<bool> folders;
        for (const auto& path : paths) {
            names.push_back(path.native());
            folders.push_back(std::filesystem::is_directory(path));
        }
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            char taken = '1';
            for (std::size_t i = 0; i < names.size(); ++i) {
                const int fd = folders[i] ? open(names[i].c_str(), O_RDONLY | O_DIRECTORY)
                                          : open(names[i].c_str(), O_RDWR | O_CREAT, 0600);
                if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
                    taken = '0';
            }
            (void)!write(ready[1], &taken, 1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char taken = '0';
        m_held = m_child > 0 && read(ready[0], &taken, 1) == 1 && taken == '1';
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
