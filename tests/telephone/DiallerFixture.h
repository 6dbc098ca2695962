// What the dialler tests share: a data window record with status panes that
// remember every text they were given, a clock whose sleeps cost nothing,
// and the boxes and log lines the diallers wrote.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataentry/DataWindowRecord.h"

struct DiallerBoxSeen {
    std::string Text;
    std::string Caption;
};

// A clock that moves on only when the code under test sleeps.
struct TestClock {
    static uint64_t Now;
    static int64_t UnixNow;
    static std::vector<UINT_PTR> TimersStarted;
    static void Install();
    // Real milliseconds and sleeps, for the cases against the peer
    // programs; the link identifier stays fixed.
    static void InstallRealTime();
    static void Uninstall();
};

class DiallerTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Every text the pane was given since the last reset, in order.
    const std::vector<std::string>& PaneTexts(int pane) const;
    std::string PaneText(int pane) const;
    void PaneTextsReset();
    // The first line of every catalogue box shown (the text put before the
    // message), in order.
    std::vector<std::string> MessageHeads() const;

  public:
    static std::vector<DiallerBoxSeen> Boxes; // boxes with captions
    static std::vector<std::string> LogLines; // "kind|text"
    static std::vector<int> BoxAnswers;       // answers for the captioned boxes, IDOK when empty

  protected:
    HWND window = nullptr;
    DataWindowRecord* record = nullptr;
};

// The lines of a text file (without their line ends).
std::vector<std::string> FileLines(const std::string& path);

// The dialling server peer, run with a script of one step per connection;
// it puts the host and port it listens on into the control settings.
class ScratchFolder;
class ServerPeer {
  public:
    ServerPeer(const ScratchFolder& folder, const std::vector<std::string>& steps);
    ~ServerPeer();
    bool Started() const { return !port_.empty(); }
    const std::string& Port() const { return port_; }
    // The messages received, once the peer has served its script.
    std::vector<std::string> Received();
    // The messages received so far; the peer is stopped first.  With
    // `last`, once a message beginning with it has been recorded (or ten
    // seconds have passed): the peer records a message only when its sender
    // has closed or paused, so a station's last message can still be on its
    // way when the station is done.
    std::vector<std::string> ReceivedSoFar(const std::string& last = "");

  private:
    std::string record_;
    std::string port_;
    PROCESS_INFORMATION process_{};
};
