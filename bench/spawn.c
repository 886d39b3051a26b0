// Spawns a program and waits for it, so that spawn and exit are timed without an interpreter in
// between. Prints "<spawned_ns> <exited_ns> <exit status>" (CLOCK_MONOTONIC).
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: spawn PROGRAM [ARG...]\n");
        return 2;
    }
    pid_t pid;
    const long long spawned = now_ns();
    if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) {
        perror("spawn");
        return 2;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return 2;
    const long long exited = now_ns();
    printf("%lld %lld %d\n", spawned, exited, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
