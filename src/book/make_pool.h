// The worker threads of make-book: started once for a run and handed every
// threaded phase in turn (replaying and counting the games, counting a range
// of pairs from disk, keeping and sorting the store's parts, letting go of
// the old book). The calling thread stays free to cut the files or write the
// book meanwhile; a run never has more threads than the workers and it.
#pragma once

#include <functional>

// Starts the workers (at least one); make_pool_stop ends them.
void make_pool_start(int workers);
int make_pool_workers();
// Hands task(0) .. task(count - 1) to the workers and returns at once; each
// index runs once, on some worker, several at a time. A task must not wait
// for another task of the same run: fewer workers than tasks run them one
// after the other.
void make_pool_run(int count, std::function<void(int)> task);
// Waits until every task of the last run has returned.
void make_pool_wait();
// Ends the workers, each once no task of the last run is left for it, and
// waits for them: a last run need not be waited for first.
void make_pool_stop();
