/*
 * Implements the shared device session on top of the HID command link. Open and OpenPath pass the
 * session itself as the receiver of link notices, and Post forwards write-progress notices into
 * the job counters. Close always clears the records as well. The connect sequence runs under a
 * single exchange lock: it reads the boot version, the capacity, the info page, the settings page
 * and the brand page, then runs the brand check and reads the data's date. A failure at any
 * required step closes the session and records why through Fail.
 */
#include "core/session/device_session.h"

#include <cstdlib>
#include <ctime>

#include "core/brands.h"
#include "core/session/brand_check.h"
#include "core/settings/settings_exchange.h"
#include "core/session/info_page.h"

namespace orvane {

CDeviceSession::CDeviceSession(std::unique_ptr<CHidIO> io) : m_hidCmd(std::move(io)) {}

CDeviceSession::~CDeviceSession() { m_hidCmd.Close(); }

bool CDeviceSession::Open() { return m_hidCmd.Open(this); }

bool CDeviceSession::OpenPath(const std::string& path) { return m_hidCmd.OpenPath(path, this); }

// Clearing the records here means a closed session never still reports an earlier device's brand,
// settings or version.
void CDeviceSession::Close() {
  m_hidCmd.Close();
  ResetRecords();
}

void CDeviceSession::ResetRecords() {
  m_szBrand.fill(0);
  m_bBrandComplete = false;
  m_Settings = DeviceSettings();
  m_nDeviceVersion = -1;
  m_strDateText.clear();
  m_bDateImplausible = false;
  m_bConnected = false;
}

// Only write-progress notices are acted on, and lParam carries the byte count; JobProgress adds it
// only during counted phases.
void CDeviceSession::Post(unsigned message, uint32_t, int32_t lParam) {
  if (message == WM_HID_WRITE_PROGRESS) m_progress.OnHidWriteProgress(lParam);
}

// Every failing step of the connect sequence ends here. Close resets the records, including
// m_bConnected. The reason is kept so a front end can tell a device that did not answer from one
// that was refused.
bool CDeviceSession::Fail(ConnectFailure why) {
  Close();
  m_connectFailure = why;
  return false;
}

bool CDeviceSession::RunConnectSequence() {
  // The whole sequence is one exchange as far as other threads are concerned.
  auto lock = m_hidCmd.LockExchange();
  // These are cleared first, so a failure partway through leaves the session not connected and
  // without an earlier reason. DetectSettingsGeneration sets the generation again.
  m_bConnected = false;
  m_connectFailure = ConnectFailure::None;
  m_nSettingsGen = 0;

  const int64_t boot = m_hidCmd.GetBootVersion();
  m_nBootVersion = uint32_t(boot);  // a failure compares as a large version
  // A boot version below 1011 is not asked for its capacity and gets kDefaultCapacity instead; any
  // other device must report a positive capacity.
  if (!BootVersionAtLeast(boot, 1011)) {
    m_nCapacity = kDefaultCapacity;
  } else {
    // A capacity the device did not tell would end up in an area table as
    // 4 GiB and void every later fit check: such a device is not connected.
    const int64_t capacity = m_hidCmd.GetCapacity();
    if (capacity <= 0) return Fail();
    m_nCapacity = uint32_t(capacity);
  }

  // The flag becomes true only if the page passes its magic and checksum test. Later steps use it
  // to choose the brand page and the date region.
  m_bInfoValid = false;
  // Any read that does not return exactly a full page counts as an unanswered device.
  if (m_hidCmd.ReadPage(0, kInfoPage, m_InfoPage) != int(kPageSize)) return Fail();
  const InfoPage info(m_InfoPage);
  if (info.IsValid()) {
    m_nSettingsFormat = int32_t(info.SettingsFormat());
    m_bInfoValid = true;
  }

  m_Settings = DeviceSettings();
  if (m_hidCmd.ReadPage(0, kSettingsPage, m_Settings.Raw()) != int(kPageSize)) return Fail();
  DetectSettingsGeneration(*this);

  // A short brand read is not checked: the zeroed rest takes part in the check.
  m_szBrand.fill(0);
  m_bBrandComplete =
      m_hidCmd.ReadPage(0, m_bInfoValid ? kBrandPage : kBrandPageOld, m_szBrand) == int(kPageSize);

  const BrandDecision brand = CheckDeviceBrand(m_szBrand, m_nSettingsGen, brands::kBuildBrand);
  // A rewritten brand counts as complete even after a short read. It is written back only if the
  // write command is accepted, and a failed write does not fail the connect.
  if (brand.rewrite) {
    m_szBrand = brand.newBrand;
    m_bBrandComplete = true;
    if (m_hidCmd.SendCommand(HID_CMD_WRITE_PAGES, kBrandPageOld, 1, 0, 0, 0))
      m_hidCmd.WritePages(1, m_szBrand);
  }
  if (!brand.accepted) return Fail(ConnectFailure::Refused);

  m_strDateText.clear();
  // Without a valid info page, the date is read from the fixed region. With one, area 4 of the
  // table gives the location, and an area 4 of length zero means no date is read at all.
  uint32_t regionStart = kFixedDateRegion;
  bool regionExists = true;
  if (m_bInfoValid) {
    regionStart = info.Area4Start();
    regionExists = info.Area4Length() != 0;
  }
  if (regionExists) {
    std::array<uint8_t, kPageSize> page{};
    // A failed date read leaves the text empty; it does not fail the connect.
    if (m_hidCmd.ReadPage(1, regionStart / kPageSize, page) == int(kPageSize))
      m_strDateText = FormatDateStamp(LoadLE32<0>(page));
  }
  // An empty date gives version 0; otherwise atoi takes the leading digits of the formatted stamp.
  // Plausibility is judged against the current wall-clock time.
  m_nDeviceVersion = m_strDateText.empty() ? 0 : std::atoi(m_strDateText.c_str());
  m_bDateImplausible = IsImplausibleDeviceDate(m_strDateText, int64_t(std::time(nullptr)));
  m_bConnected = true;
  return true;
}

// The title covers three cases: the link is closed, the link is open but not yet connected, or the
// device is connected and its version text is shown.
std::string CDeviceSession::ConnectionTitle() const {
  std::string title = kTitleService;
  if (!m_hidCmd.IsOpen())
    title += kTitleNotConnected;
  else if (!m_bConnected)
    title += kTitleConnecting;
  else
    title += std::string(kTitleConnected) + ConnectedVersionText();
  return title;
}

std::string CDeviceSession::ConnectedVersionText() const {
  return m_bDateImplausible ? std::string(kTitleDataIncomplete) : kTitleCurrentVersion + m_strDateText;
}

}  // namespace orvane
