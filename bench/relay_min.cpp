// The smallest relay between a GUI and an engine, the floor against which the
// adapter's round trip is measured: it starts the engine command (through
// /bin/sh) on two pipes and, in one poll loop, forwards every read whole to
// the other side, in both directions, without looking at the bytes.
//
//   relay_min COMMAND
#include <cerrno>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes all of the bytes; false when the other side has gone.
bool write_all(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        ssize_t count = write(fd, data, size_t(size));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        data += count;
        size -= count;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int to_engine[2], from_engine[2];
    if (pipe(to_engine) != 0 || pipe(from_engine) != 0) return 1;
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        dup2(to_engine[0], 0);
        dup2(from_engine[1], 1);
        close(to_engine[1]);
        close(from_engine[0]);
        execl("/bin/sh", "sh", "-c", argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_engine[0]);
    close(from_engine[1]);

    pollfd fds[2] = {{0, POLLIN, 0}, {from_engine[0], POLLIN, 0}};
    const int targets[2] = {to_engine[1], 1};
    char buffer[65536];
    bool gui_open = true;
    for (;;) {
        // Once the GUI has closed its side, only the engine's end is awaited.
        fds[0].fd = gui_open ? 0 : -1;
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        for (int side = 0; side < 2; side++) {
            if (fds[side].revents == 0) continue;
            ssize_t count = read(fds[side].fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0 || !write_all(targets[side], buffer, count)) {
                if (side == 1) {
                    int status;
                    waitpid(pid, &status, 0);
                    return 0;
                }
                gui_open = false;
                close(to_engine[1]);
            }
        }
    }
}
