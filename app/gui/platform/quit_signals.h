// SIGTERM, SIGINT and SIGHUP as the user's request to quit, for the run of the GUI: the
// run loop turns each into a close request of the main window, which takes the
// program's usual quit path (the save questions of modified windows, then the end). A
// call that holds the loop (the modal file dialog) watches the descriptor of this module
// and gives up when it becomes readable, so that a signal is acted on while it waits.
//
// The handler is async-signal-safe: it sets an atomic flag and writes one byte to a
// non-blocking pipe (the self-pipe), keeping errno. It runs on whichever thread the
// signal reaches. Children started by the GUI begin with the default dispositions
// (desktop.h), not with this handler.
#pragma once

namespace kestrix {

class QuitSignals {
public:
    // Installs the handler for the three signals, with SA_RESTART, remembering the
    // actions they had. One instance at a time. Without a pipe (no descriptors left) the
    // signals still count, and fd() is -1.
    QuitSignals();
    // Puts the remembered actions back.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Readable from the moment a quit signal arrives until take() takes it; -1 without
    // a pipe.
    int fd() const { return read_fd_; }

    // Whether a quit signal came since the last call; empties the descriptor, so that a
    // dialog opened later (the user stayed, answering a save question with Cancel) waits
    // again.
    bool take();

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
};

}  // namespace kestrix
