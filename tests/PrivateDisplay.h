#pragma once

// A private X server (Xvfb) for one test, started on the first free display number; ending it
// kills it as a crashed server dies.

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tollivane::testing
{
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        // Two servers starting at once can take the same number, and the second then exits: every
        // test's servers start one at a time (the JACK tests' start_xvfb takes the same lock).
        const auto lockPath = "/tmp/tollivane-xvfb-start-" + std::to_string (getuid()) + ".lock";
        const int lock = open (lockPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);

        if (lock >= 0)
            flock (lock, LOCK_EX);

        start();

        if (lock >= 0)
            close (lock);
    }

    ~PrivateDisplay() { end(); }

    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

    void end()
    {
        if (pid <= 0)
            return;

        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    std::string name; // ":<number>", empty when the server did not start

private:
    // Xvfb writes the number it took to the descriptor given, once it listens.
    void start()
    {
        int numberPipe[2];

        if (pipe2 (numberPipe, O_CLOEXEC) != 0)
            return;

        pid = fork();

        if (pid == 0)
        {
            const auto fd = std::to_string (dup (numberPipe[1])); // the one Xvfb keeps
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                    static_cast<char*> (nullptr));
            _exit (127);
        }

        close (numberPipe[1]);
        std::string number;
        char c = 0;

        while (pid > 0 && read (numberPipe[0], &c, 1) == 1 && c != '\n')
            number += c;

        close (numberPipe[0]);

        if (! number.empty())
            name = ":" + number;
    }

    pid_t pid = -1;
};
} // namespace tollivane::testing
