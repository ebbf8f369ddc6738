// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#pragma once

#include <QString>

#include <string>

// One process's hold on one board, shared with every other process of this
// program through two files named after the board's identity:
//  - NAME.lock, locked with flock while a process has the board open, and
//    holding that process's id so a second one can say who has it;
//  - NAME.inflight, present while the board may be inside a command: written
//    before the first transfer of a connection, removed when a connection
//    closes with the board between commands. A process that was killed
//    leaves it behind, and the next one knows the board may be out of step.
// Both live in $XDG_RUNTIME_DIR/ostwand, or in a folder of the user's own in
// the temporary folder when there is no runtime folder of the user's. A
// folder there that is not a folder, not the user's, or that others may
// write to makes the lock Unavailable: it never falls back to another place.
class BoardClaim
{
public:
    enum class Result {
        Taken,
        HeldElsewhere, // another process holds it: holder() tells which
        Unavailable,   // the folder or the lock file cannot be used: problem() says why
    };

    BoardClaim() = default;
    ~BoardClaim();
    BoardClaim(const BoardClaim &) = delete;
    BoardClaim &operator=(const BoardClaim &) = delete;

    // The folder of the lock and marker files (made when missing), or the
    // empty string with *problem saying why it cannot be used.
    static std::string folder(QString *problem = nullptr);
    // The file name stem for a board identity: readable, safe in a path.
    static std::string fileStem(const std::string &identity);

    // Takes the lock of `identity` without waiting.
    Result take(const std::string &identity);
    bool held() const { return m_fd >= 0; }
    // The id of the process that holds the lock, after HeldElsewhere (0 when
    // it could not be read).
    long holder() const { return m_holder; }
    // Why take() found the lock Unavailable, for people.
    const QString &problem() const { return m_problem; }
    // Gives the lock up; the lock file goes with it.
    void release();
    // Gives the lock up as a killed process does: the lock file and the
    // marker stay. For tests that model such a process.
    void abandon();

    // --- the in-flight marker of the held board ---
    // The marker's text, or false when there is none.
    bool readMarker(std::string *text) const;
    // Written without syncing: it only has to outlive this process, not the
    // machine (a board does not stay inside a command across a power cut).
    bool writeMarker(const std::string &text);
    void removeMarker();

private:
    std::string path(const char *suffix) const;

    int m_fd = -1;
    std::string m_stem;
    std::string m_folder;
    long m_holder = 0;
    QString m_problem;
};
