// Loaded into the program with LD_PRELOAD: catches SIGUSR1 without SA_RESTART, so that the signal
// makes a read that it interrupts fail with EINTR, as an emulator's own handlers may do.
#include <signal.h>

namespace {

void catch_nothing(int) {}

[[gnu::constructor]] void interrupt_reads()
{
    struct sigaction action = {};
    action.sa_handler = catch_nothing;
    (void)sigemptyset(&action.sa_mask);
    (void)sigaction(SIGUSR1, &action, nullptr);
}

} // namespace
