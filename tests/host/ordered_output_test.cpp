// The console channel: its framing, and the order of what a child writes to it and to its
// standard error, with a small shell child standing in for the preload.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include <string>
#include <vector>

#include "host/console_channel.h"
#include "host/output_pump.h"
#include "platform/process.h"
#include "support/fake_app.h"

namespace {

namespace mt = mavlin::testing;
using mavlin::host::ConsoleChannelDecoder;
using mavlin::host::ConsoleStream;

std::string frame(char tag, const std::string& bytes) {
  std::string framed{'\xFF', tag};
  for (int i = 0; i < 4; ++i) framed.push_back(static_cast<char>((bytes.size() >> (8 * i)) & 0xff));
  return framed + bytes;
}

struct Decoded {
  std::string out, err;
  std::vector<std::string> order;  // "o:..." / "e:..." per piece handed over
  int malformed = 0;
};

Decoded decode_in_pieces(const std::string& stream, std::size_t piece_size) {
  ConsoleChannelDecoder decoder;
  Decoded decoded;
  for (std::size_t at = 0; at < stream.size(); at += piece_size) {
    decoder.feed(
        std::string_view(stream).substr(at, piece_size),
        [&](ConsoleStream which, std::string_view bytes) {
          (which == ConsoleStream::Out ? decoded.out : decoded.err).append(bytes);
          decoded.order.push_back(std::string(which == ConsoleStream::Out ? "o:" : "e:") + std::string(bytes));
        },
        [&] { ++decoded.malformed; });
  }
  return decoded;
}

TEST(ConsoleChannel, FramesSurviveAnySplit) {
  const std::string big(70000, 'x');
  const std::string stream = frame('o', "one\n") + frame('e', "two\n") + frame('o', "") + frame('o', big) +
                             frame('e', std::string("\0\x1b[31m\xff", 7));
  for (std::size_t piece : {1u, 2u, 5u, 7u, 4096u, 1u << 20}) {
    const auto decoded = decode_in_pieces(stream, piece);
    EXPECT_EQ(decoded.out, "one\n" + big) << piece;
    EXPECT_EQ(decoded.err, std::string("two\n\0\x1b[31m\xff", 11)) << piece;
    EXPECT_EQ(decoded.malformed, 0) << piece;
  }
}

// What is not a frame is shown as standard output up to the next frame, which is read again.
TEST(ConsoleChannel, GarbageIsShownAndTheNextFrameRead) {
  const auto decoded = decode_in_pieces(frame('o', "kept\n") + "garbage" + frame('e', "after\n"), 3);
  EXPECT_EQ(decoded.out, "kept\ngarbage");
  EXPECT_EQ(decoded.err, "after\n");
  EXPECT_EQ(decoded.malformed, 1);
}

// Standard output and standard error pieces on the console channel keep the order they were
// written in, and whatever reaches the real standard error (an uncaught error, Deno's own
// messages) comes after everything written to the channel before it, whatever the pipes'
// timing.
TEST(ConsoleChannel, ChannelOrderAndStandardErrorAfterIt) {
  // printf's octal escapes build each frame: the mark, the tag, length 6 (little-endian), the text.
  const std::string script =
      "i=100; while [ $i -lt 400 ]; do "
      "printf '\\377o\\006\\000\\000\\000o-%d\\n' $i >&3; printf '\\377e\\006\\000\\000\\000e-%d\\n' $i >&3; "
      "[ $((i % 50)) -eq 0 ] && echo \"real-$i\" >&2; i=$((i+1)); done";
  mavlin::platform::SpawnOptions options;
  options.console_channel = true;
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto child = mavlin::platform::spawn_piped("/bin/sh", {"-c", script}, options);
    ASSERT_TRUE(child.ok()) << child.error();
    auto app = mt::FakeApp::create();
    mavlin::host::pump_output(std::move(child.value()), "", app);

    std::vector<std::string> channel, expected;
    for (int i = 100; i < 400; ++i) {
      expected.push_back("eval-out o-" + std::to_string(i) + "\n");
      expected.push_back("eval-err e-" + std::to_string(i) + "\n");
    }
    int last_channel_line = -1;
    for (const auto& event : app->events()) {
      if (event.name == "eval-gone" || event.name == "eval-ended") continue;
      const auto text = event.payload.get<std::string>();
      if (text.starts_with("real-")) {
        const int written_after = std::stoi(text.substr(5));
        EXPECT_GE(last_channel_line, written_after) << text << " overtook the channel (attempt " << attempt << ")";
        continue;
      }
      channel.push_back(event.name + " " + text);
      last_channel_line = std::stoi(text.substr(2));
    }
    ASSERT_EQ(channel, expected) << "attempt " << attempt;
    EXPECT_EQ(app->lines("eval-err").size(), 300u + 6u);
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
  }
}

// A child started without a console channel finds nothing at descriptor 3.
TEST(ConsoleChannel, OnlyWhenAskedFor) {
  auto child = mavlin::platform::spawn_piped("/bin/sh", {"-c", "echo x >&3 || echo closed"});
  ASSERT_TRUE(child.ok()) << child.error();
  auto app = mt::FakeApp::create();
  mavlin::host::pump_output(std::move(child.value()), "", app);
  EXPECT_EQ(app->lines("eval-out"), std::vector<std::string>{"closed\n"});
}

// A child's own child inherits the console channel; once the child has exited, its run ends
// without waiting for that grandchild to let go of the channel, and nothing written is lost.
TEST(ConsoleChannel, AGrandchildHoldingTheChannelDoesNotKeepTheRunOpen) {
  mavlin::platform::SpawnOptions options;
  options.console_channel = true;
  auto child = mavlin::platform::spawn_piped(
      "/bin/sh", {"-c", "sleep 30 </dev/null >/dev/null 2>&1 & printf '\\377o\\005\\000\\000\\000done\\n' >&3"},
      options);
  ASSERT_TRUE(child.ok()) << child.error();
  const auto pid = child.value().pid;
  auto app = mt::FakeApp::create();
  const auto started = std::chrono::steady_clock::now();
  mavlin::host::pump_output(std::move(child.value()), "", app);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(app->lines("eval-out"), std::vector<std::string>{"done\n"});
  EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
  ::kill(-static_cast<pid_t>(pid), SIGKILL);  // the sleeping grandchild
}

}  // namespace
