// The platform layer: everything the program asks of the operating system
// (clocks, sleeping, signals, the working directory, processes and pipes)
// lives behind these functions, so no other module calls POSIX directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Milliseconds of a monotonic clock; never goes backwards, never wraps.
uint64_t platform_clock_ms();
void platform_sleep_ms(int milliseconds);

// Called once, outside the signal handler, by the first wait (or check) after
// SIGINT or SIGTERM has arrived, with the signal's number; it ends the program.
using PlatformSignalRoutine = void (*)(int number);
// Catches SIGTERM, and SIGINT too unless interrupt is false (it is then
// ignored); SIGPIPE is ignored, so writing to a peer that has gone is a failed
// write. With a routine, the handler only notes the signal and wakes
// platform_wait_input, which then calls the routine; a further signal while
// the routine runs ends the program at once. Without one (a program with no
// engine to stop) the signal ends the program at once. Ending at once removes
// the temporary file of platform_temp_file, kills the process group of every
// child of platform_process_start not yet reaped (SIGKILL: nothing waits for
// them any more) and exits with 128 + the number.
// Interrupted system calls are restarted, so no read or write is cut short.
void platform_catch_signals(bool interrupt, PlatformSignalRoutine routine);
// Calls the routine when a signal has arrived and the routine has not run yet:
// for long work that does not wait.
void platform_signal_check();
// The program is ending (the quit routine runs): from now on a signal ends it
// at once instead of calling the routine into an end already under way.
void platform_signals_end_at_once();
// "SIGTERM" for 15, and so on.
const char* platform_signal_name(int number);
// The one temporary file that an end by a signal removes; null: none.
void platform_temp_file(const char* path);

// The current working directory as a malloc'ed text, or null (errno set).
char* platform_current_dir();
// Changes the working directory; false (errno set) when it cannot.
bool platform_change_dir(const char* path);

// Whether a file can be created at the path: its folder exists, is a folder,
// and may be written. False with errno set when not.
bool platform_can_create(const char* path);

// Descriptors of the program's own standard input and output.
constexpr int PLATFORM_STDIN = 0;
constexpr int PLATFORM_STDOUT = 1;
constexpr int PLATFORM_STDERR = 2;

// Starts a command line in the current directory and in a process group of
// its own: a command line that is the path of an executable file (blanks and
// all) is started as that file, any other as a shell runs it ("/bin/sh -c",
// with exec, so the child is the command itself). Its standard input reads
// *to_child, its standard output writes *from_child, and its standard error
// writes *errors_from_child when that is given (a pipe of its own that does
// not block), else *from_child too. *to_child does not block: a child that
// stops reading cannot hold the program in a write (see platform_write).
// False (errno set) when no pipe or process could be made; a command that
// cannot be run ends with status 127 (126: found but not executable).
bool platform_process_start(const char* command_line, int* pid, int* to_child, int* from_child,
                            int* errors_from_child = nullptr);
// True when the path names a regular file that the program may execute.
bool platform_executable_file(const char* path);
// True when the path names a folder.
bool platform_is_directory(const char* path);
// Whether the process has ended, waiting at most wait_ms for it; when it has,
// it is reaped and "how" says how it ended ("exited with status 3", "was
// killed by signal 11 (SIGSEGV)"). From then on an end at once by a signal
// no longer kills its group.
bool platform_process_ended(int pid, int wait_ms, char* how, int size);
// Sends SIGTERM (or, when forced, SIGKILL) to the process's whole group.
void platform_process_terminate(int pid, bool forced);

// Bytes read into the buffer; 0 at end of file; -1 on an error. Never retried
// by the caller: one call is one read.
int platform_read(int fd, char* buffer, int size);
// Writes all the bytes, retrying partial writes. On a descriptor that does not
// block, waits for room while the reader takes nothing, at most stall_ms at a
// time (-1: no limit). False when the write failed, or (errno ETIMEDOUT) when
// the reader took nothing for stall_ms.
bool platform_write(int fd, const char* data, int size, int stall_ms);
// One read of a descriptor that does not block: the bytes read; 0 when
// nothing is waiting; -1 at end of file or on an error.
int platform_read_waiting(int fd, char* buffer, int size);
void platform_close(int fd);
// Sleeps until one of the descriptors has input waiting (or has reached end
// of file) or the timeout has passed (0: don't sleep, -1: no limit). Returns
// the index of the first ready descriptor, or -1; ready, when given, gets for
// every descriptor whether it has input (all false after a timeout). A caught
// signal wakes it and calls the signal routine (-1 should that routine return).
int platform_wait_input(const int* fds, int count, int timeout_ms, bool* ready = nullptr);
// The size in bytes of the regular file the stream reads; -1 for a pipe, a
// terminal or anything else whose size is not known beforehand.
int64_t platform_file_size(FILE* file);
// The same for the file at the path; -1 also when there is none.
int64_t platform_path_size(const char* path);
// Reads size bytes at the offset of the open file without moving its
// position (nothing buffered by its stream is seen), so that several threads
// may read different places of one file at once. False on an error (errno
// set) or when the file ends first (errno 0).
bool platform_read_at(FILE* file, void* buffer, size_t size, int64_t offset);
// Cuts the open file down to size bytes (its stream must hold nothing
// unwritten); false on an error (errno set).
bool platform_truncate(FILE* file, int64_t size);
// Opens the regular file at the path for reading, to keep it while its name
// is given to another file; -1 when there is none (or it is something else,
// which is never waited for).
int platform_hold_file(const char* path);
// True when the descriptor is an interactive terminal.
bool platform_is_terminal(int fd);
// The width in columns of the terminal on the descriptor; 0 when not known.
int platform_terminal_width(int fd);
// Discards input typed at a terminal and not yet read.
void platform_discard_typed_input(int fd);

// Maps the first size bytes (above 0) of the open file into memory, read-only
// and shared: a write to the file through any stream is seen in the mapping
// at once. With populate every page is mapped at once (for a pass over the
// whole file), else each when first read. Null (errno set) when it cannot be
// mapped. Should another program cut the file short meanwhile, reading the
// lost part of the mapping would be a crash (SIGBUS); it writes fault_message
// to standard error and ends the program with status 1 instead. Up to 260
// mappings are watched at once, each until it is unmapped.
const unsigned char* platform_map_file(FILE* file, int64_t size, const char* fault_message,
                                       bool populate = true);
// Lets go of the whole pages within size bytes at data, inside such a
// mapping (or one of platform_map_for_writing, whose bytes put there stay in
// the file), in this process; they stay in the system's file cache, and a
// later read maps back the page it needs. After a pass over the whole file, the
// program's resident memory is again only what it reads.
void platform_release_mapped(const unsigned char* data, int64_t size);
// Ends the program as a fault in a watched mapping does: writes the message
// to standard error, removes the temporary file of platform_temp_file and
// exits with status 1 at once, whatever the other threads do. For a file
// found cut short by a positioned read of what its mapping would show.
[[noreturn]] void platform_end_cut_short(const char* message);
void platform_unmap_file(const unsigned char* data, int64_t size);
// Bytes of an open file mapped for writing, shared: what is put there is the
// file's content, as if written through the file.
struct PlatformWrittenMap {
    unsigned char* bytes; // the first byte asked for
    void* base;           // the mapping, from the page that holds it
    size_t length;
};
// Takes the blocks for size bytes (above 0) of the open file from offset on,
// at once, so that a full disk or the file size limit fails here (with the
// error of a write) and never while the bytes are put, then maps them for
// writing; the file is at least offset + size bytes long afterwards, and the
// stream stands after the room. 1 when
// mapped; 0 (errno set, the file as it was) when the file system cannot do
// it, and the bytes are to be written as usual; -1 (errno set) when the
// blocks cannot be had, as a write would fail. Watched for a file cut short
// as platform_map_file is.
int platform_map_for_writing(FILE* file, int64_t offset, int64_t size, const char* fault_message,
                             PlatformWrittenMap* map);
void platform_unmap_written(PlatformWrittenMap* map);
// Zeroed memory of size bytes, its own mapping: its pages are taken, already
// cleared, only when first touched.
// Null when the system has no room for it.
void* platform_map_zeroed(size_t size);
// Takes the pages that hold the size bytes at data, inside such a mapping, at
// once, ready to be written, rather than one fault at each first touch;
// bytes never written read as zeros. False where the system cannot (the
// pages are then taken at their first touch, as before).
bool platform_populate_zeroed(void* data, size_t size);
// Gives the whole pages within size bytes at data, inside such a mapping,
// back to the system; they read as zeros if touched again.
void platform_release_zeroed(void* data, size_t size);
void platform_unmap_zeroed(void* data, size_t size);
// Has the allocator take blocks of up to size bytes from its heaps rather
// than from mappings of their own. Freeing such a block then unmaps
// nothing: an unmapping stops every thread of the process that touches
// memory while the system changes its map, and makes each processor the
// process runs on forget the pages' addresses, so threads that free large
// blocks side by side wait for each other. The heaps' free room still goes
// back to the system as usual.
void platform_heap_blocks_up_to(size_t size);
// Has the allocator take at least pad bytes more than it needs whenever it
// starts a heap for a thread, and keep as much free at a heap's top when it
// gives room back; 0 brings back the allocator's own default. Growing a heap
// changes the process's memory map, which holds up every thread that takes
// a new page meanwhile: one large step at a heap's start costs far less than
// a step for every few pages of the heap's growth.
void platform_heap_pad(size_t pad);
