// The Config exchange on a session against the virtual device: refusals, the
// default-values question, the editor's outcome, and the page it writes.
#include <gtest/gtest.h>

#include <functional>

#include "core/device/byte_sum.h"
#include "core/session/config_exchange.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_io.h"

namespace orvane {
namespace {

using namespace settings_gen3;

// Plays the user's part in the exchange. It records each box shown in said, in order, answers the
// defaults question with answerYes, and passes EditSettings on to edit while counting the calls.
struct ScriptedUser final : IConfigUser {
  std::vector<std::string> said;  // every box, in order: "refusal: ...", "question: ...", "result: ..."
  bool answerYes = true;
  // By default the user accepts without changing anything. In these tests, returning 1 leads to a
  // write and returning 2 leads to ConfigOutcome::Cancelled.
  std::function<int(const ConfigInput&, DeviceSettings&)> edit = [](const ConfigInput&, DeviceSettings&) { return 1; };
  int edits = 0;

  void ShowRefusal(const std::string& text) override { said.push_back("refusal: " + text); }
  bool ConfirmDefaults(const std::string& caption, const std::string& text) override {
    said.push_back("question: " + caption + "|" + text);
    return answerYes;
  }
  int EditSettings(const ConfigInput& input, DeviceSettings& working) override {
    ++edits;
    return edit(input, working);
  }
  void ShowWriteResult(const ConfigWriteResult& result) override {
    said.push_back(std::string(result.ok ? "ok: " : "failed: ") + result.message);
  }
};

// Each test starts from a factory device held in a shared_ptr, so both the virtual HID link and
// the test reach the same device. Connect builds a fresh session over it and reads it through the
// connect sequence.
class ConfigExchangeTest : public ::testing::Test {
 public:
  void SetUp() override {
    device = std::shared_ptr<sim::CVirtualDevice>(sim::MakeFactoryDevice());
    Connect();
  }
  void Connect() {
    // Replacing the session makes it re-read its records, such as m_Settings and the generation,
    // from whatever page the device holds now.
    session = std::make_unique<CDeviceSession>(std::make_unique<sim::CVirtualHidIO>(device));
    ASSERT_TRUE(session->Open());
    ASSERT_TRUE(session->RunConnectSequence());
  }
  // Puts a settings page on the device and reads the device again.
  void Reconnect(DeviceSettings page, int gen) {
    // The checksum has to match the generation before the page is stored. Its length is 24 bytes
    // for generation 1, 72 for generation 2 and 59 for generation 3, as the tests below check.
    page.UpdateChecksum(gen);
    device->WritePageDirect(0, kSettingsPage, page.Raw());
    Connect();
  }
  std::vector<uint8_t> StoredPage() const { return device->ReadPageDirect(0, kSettingsPage); }

  std::shared_ptr<sim::CVirtualDevice> device;
  std::unique_ptr<CDeviceSession> session;
  ScriptedUser user;
};

// Each refusal condition must show exactly one refusal box with its own text, never reach the
// editor, and send no command to the device.
TEST_F(ConfigExchangeTest, RefusalsSendNothing) {
  struct Case {
    const char* name;
    std::function<void(ConfigExchangeTest&)> setUp;
    const char* text;
  };
  const Case cases[] = {
      {"device closed", [](ConfigExchangeTest& t) { t.session->Close(); }, "   未连接硬件！"},
      {"page not recognised", [](ConfigExchangeTest& t) { t.session->m_nSettingsGen = -1; },
       "请启动一次机器以初始化参数！"},
      {"generation 0", [](ConfigExchangeTest& t) { t.session->m_nSettingsGen = 0; }, "请启动一次机器以初始化参数！"},
      {"format 101", [](ConfigExchangeTest& t) { t.session->m_nSettingsFormat = 101; },
       "需要更新的更新工具，请重新下载！！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reconnecting for each case undoes the previous case's tampering, such as a closed session or
    // an altered generation or format.
    Connect();
    c.setUp(*this);
    user = ScriptedUser{};
    // The snapshot is taken after Connect, so the commands of the connect sequence do not count
    // against the exchange.
    const auto before = device->GetStats();
    EXPECT_EQ(RunConfigExchange(*session, user), ConfigOutcome::Refused);
    EXPECT_EQ(user.said, std::vector<std::string>{std::string("refusal: ") + c.text});
    EXPECT_EQ(user.edits, 0);
    EXPECT_EQ(device->GetStats().commands, before.commands);
  }
}

// A radar link byte of 0x80 counts as negative here, which triggers the default-values question.
// Declining it must send nothing and skip the editor.
TEST_F(ConfigExchangeTest, DefaultValuesQuestionForANegativeRadarLink) {
  DeviceSettings page = session->m_Settings;
  page.SetByte(kRadarLink, 0x80);
  Reconnect(page, 3);

  user.answerYes = false;
  const auto before = device->GetStats();
  EXPECT_EQ(RunConfigExchange(*session, user), ConfigOutcome::Declined);
  EXPECT_EQ(user.said, std::vector<std::string>{"question: 数据更新服务|"
                                                "未正确连接一次雷达，将使用默认值，雷达配置有可能出错！确认配置？"});
  EXPECT_EQ(user.edits, 0);
  EXPECT_EQ(device->GetStats().commands, before.commands);

  // The fresh user answers yes, so two boxes appear: the question, then the success message.
  user = ScriptedUser{};
  EXPECT_EQ(RunConfigExchange(*session, user), ConfigOutcome::Written);
  EXPECT_EQ(user.said.size(), 2u);
  EXPECT_EQ(user.said.back(), "ok: 配置成功！");

  // A positive link asks nothing.
  page.SetByte(kRadarLink, 0x01);
  Reconnect(page, 3);
  user = ScriptedUser{};
  EXPECT_EQ(RunConfigExchange(*session, user), ConfigOutcome::Written);
  EXPECT_EQ(user.said, std::vector<std::string>{"ok: 配置成功！"});
}

// Each case either cancels the edit (returns 2) or leaves the session on a different connection by
// the time the editor returns. None of these may show a message, write a page or send Finish.
TEST_F(ConfigExchangeTest, CancelAndADeviceThatLeftSendNothing) {
  const DeviceSettings records = session->m_Settings;
  const std::vector<uint8_t> stored = StoredPage();
  struct Case {
    const char* name;
    std::function<int(ConfigExchangeTest&, DeviceSettings&)> edit;
    ConfigOutcome outcome;
  };
  const Case cases[] = {
      {"cancel after editing",
       [](ConfigExchangeTest&, DeviceSettings& w) {
         w.SetTimeZone(3, 2);
         return 2;
       },
       ConfigOutcome::Cancelled},
      {"closed while editing",
       [](ConfigExchangeTest& t, DeviceSettings& w) {
         w.SetTimeZone(3, 2);
         t.session->Close();
         return 1;
       },
       ConfigOutcome::DeviceGone},
      {"pulled out and back in while editing",
       [](ConfigExchangeTest& t, DeviceSettings& w) {
         w.SetTimeZone(3, 2);
         t.device->Unplug();
         t.device->Plug();
         t.session->Close();
         EXPECT_TRUE(t.session->Open());
         return 1;
       },
       ConfigOutcome::DeviceGone},
      {"another device connected meanwhile",
       [](ConfigExchangeTest& t, DeviceSettings& w) {
         w.SetTimeZone(3, 2);
         DeviceSettings other = t.session->m_Settings;
         t.session->Close();
         other.SetByte(kBandEnable, 0);
         other.UpdateChecksum(3);
         t.device->WritePageDirect(0, kSettingsPage, other.Raw());
         EXPECT_TRUE(t.session->Open());
         EXPECT_TRUE(t.session->RunConnectSequence());
         return 1;
       },
       ConfigOutcome::DeviceGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored page is restored first because the last case changes kBandEnable on the device
    // itself.
    device->WritePageDirect(0, kSettingsPage, stored);
    Connect();
    user = ScriptedUser{};
    user.edit = [&](const ConfigInput&, DeviceSettings& w) { return c.edit(*this, w); };
    const auto before = device->GetStats();
    EXPECT_EQ(RunConfigExchange(*session, user), c.outcome);
    EXPECT_TRUE(user.said.empty());  // no message
    EXPECT_EQ(device->GetStats().pagesWritten, before.pagesWritten);
    EXPECT_EQ(device->GetStats().finishes, before.finishes);
    // Only a cancel is checked against the old records. The other cases reopened or reconnected
    // the session, so its records may legitimately differ.
    if (c.outcome == ConfigOutcome::Cancelled) {
      EXPECT_EQ(session->m_Settings.Raw(), records.Raw());
    }
  }
}

TEST_F(ConfigExchangeTest, WritesThePageWithItsChecksumAndKeepsTheRest) {
  // A byte no field names, which must survive.
  DeviceSettings page = session->m_Settings;
  // Byte 200 lies past the 59 checksummed bytes of a generation 3 page, so it checks that bytes
  // the editor never touches are written back unchanged.
  page.SetByte(200, 0x5A);
  Reconnect(page, 3);
  const std::vector<uint8_t> before = StoredPage();

  // A job's phase left behind must not count the page as update progress.
  session->m_progress.m_nUpdatePhase = 4;
  session->m_progress.m_nBytesDone = 0;
  ConfigInput seen;
  user.edit = [&](const ConfigInput& input, DeviceSettings& w) {
    seen = input;
    // The model turns the working page into editable entries. A non-empty result from Store means
    // the entries were rejected, which is mapped to the cancel code 2.
    const CConfigModel model(input, w);
    ConfigEntries e = model.Entries();
    e.timeZone = -7;
    e.bands[2] = false;
    return model.Store(e, w).empty() ? 1 : 2;
  };
  EXPECT_EQ(RunConfigExchange(*session, user), ConfigOutcome::Written);
  EXPECT_EQ(user.said, std::vector<std::string>{"ok: 配置成功！"});
  EXPECT_EQ(seen.generation, 3);
  EXPECT_EQ(seen.bootVersion, 1011);
  EXPECT_TRUE(seen.info);
  EXPECT_EQ(session->m_progress.m_nUpdatePhase, 0xFF);
  EXPECT_EQ(session->m_progress.m_nBytesDone, 0u);

  const std::vector<uint8_t> after = StoredPage();
  const DeviceSettings stored(after);
  EXPECT_EQ(stored.TimeZone(3), -7);
  EXPECT_EQ(stored.BandEnabled(3, 2), false);
  // For generation 3 the checksum is the byte sum of the 59 bytes starting at offset 4.
  EXPECT_EQ(stored.Checksum(), ByteSum(after.data() + 4, 59));
  // Bytes 0 to 3 are skipped since the checksum is checked above. Only the time zone byte and band
  // 2's enable byte may differ from before.
  for (size_t i = 4; i < 256; ++i) {
    if (i != kTimeZone && i != kBandEnable + 2) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  // After a successful write, the session's records are the page the device now stores.
  EXPECT_EQ(session->m_Settings.Raw(), stored.Raw());
}

TEST_F(ConfigExchangeTest, ChecksumLengthFollowsTheGeneration) {
  for (int gen : {1, 2}) {
    SCOPED_TRACE(gen);
    DeviceSettings page;
    page.SetWord(settings_old::kModelWord, 0x204B3354);
    // Filling bytes 26 to 99 with distinct values makes the sums over 24 and over 72 bytes differ,
    // so a wrong length would be caught.
    for (size_t i = 26; i < 100; ++i) page.SetByte(i, uint8_t(i));
    page.SetByte(settings_old::kBrightStart, 5);
    page.SetByte(settings_old::kBrightEnd, 20);
    Reconnect(page, gen);
    ASSERT_EQ(session->m_nSettingsGen, gen);
    user = ScriptedUser{};
    ASSERT_EQ(RunConfigExchange(*session, user), ConfigOutcome::Written);
    const std::vector<uint8_t> after = StoredPage();
    EXPECT_EQ(DeviceSettings(after).Checksum(), ByteSum(after.data() + 4, gen == 1 ? 24 : 72));
  }
}

TEST_F(ConfigExchangeTest, AFailedWriteOrFinishIsNotReportedAsDone) {
  const std::vector<uint8_t> stored = StoredPage();
  struct Case {
    const char* name;
    uint8_t failedCommand;
    bool pageTaken;
  };
  for (const Case& c : {Case{"write refused", HID_CMD_WRITE_PAGES, false}, Case{"finish refused", HID_CMD_FINISH, true}}) {
    SCOPED_TRACE(c.name);
    device->WritePageDirect(0, kSettingsPage, stored);
    Connect();
    user = ScriptedUser{};
    user.edit = [](const ConfigInput&, DeviceSettings& w) {
      w.SetTimeZone(3, 5);
      return 1;
    };
    // The write command is the first command of the exchange, Finish the second.
    device->AddFault({sim::FaultKind::FailCommand, c.failedCommand == HID_CMD_WRITE_PAGES ? 1u : 2u});
    EXPECT_EQ(RunConfigExchange(*session, user), ConfigOutcome::WriteFailed);
    EXPECT_EQ(user.said, std::vector<std::string>{"failed: 配置失败！"});
    // A refused write leaves the factory time zone 8. A refused Finish comes after the page was
    // already taken, so the device holds 5.
    EXPECT_EQ(DeviceSettings(StoredPage()).TimeZone(3), c.pageTaken ? 5 : 8);
    // The records say what the device holds.
    EXPECT_EQ(session->m_Settings.TimeZone(3), c.pageTaken ? 5 : 8);
    // Clearing the faults keeps a leftover fault from hitting the next case's Connect.
    device->ClearFaults();
  }
}

}  // namespace
}  // namespace orvane
