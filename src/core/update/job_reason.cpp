/*
 * Turns a JobReason into the one line of text shown to the user. Each kind maps to a fixed
 * sentence, and the kinds that carry a page or a code have that number put into their text. During
 * supplies the phrase shared by DeviceLeft and NoAnswer. LeavesDeviceHalfWritten decides from the
 * job's write flag and the reason kind alone.
 */
#include "core/update/job_reason.h"

#include "core/update/archivers.h"

namespace orvane {

namespace {

// "时" after it: "during page N", or "during the update" when no page is known.
std::string During(int64_t page) {
  // Any negative page gives the general phrase with no page number; page 12 puts the number 12
  // into the text.
  return page < 0 ? "更新" : "写入第 " + std::to_string(page) + " 页";
}

}  // namespace

// Each enumerator has its own case. The return after the switch gives empty text for a value
// outside them, such as an integer cast to the type.
std::string JobReasonText(const JobReason& r) {
  switch (r.kind) {
    case JobReasonKind::None:
      return {};
    case JobReasonKind::NoSource:
      return "没有选择更新文件，也没有可用的网络更新。请选择本地更新文件。";
    case JobReasonKind::FileMissing:
      return "所选的文件不存在。请重新选择更新文件。";
    case JobReasonKind::NotRegularFile:
      return "所选的不是普通文件。请选择 .qzv 更新文件。";
    case JobReasonKind::FileNotReadable:
      return "当前用户没有读取该文件的权限。请修改文件权限，或把文件复制到自己的文件夹后再选择。";
    case JobReasonKind::NotUpdateFile:
      return "该文件不是更新文件，或者已经损坏。请选择正确的更新文件。";
    case JobReasonKind::WrongBrand:
      return "该更新文件是其他品牌设备的。请使用本品牌的更新文件。";
    case JobReasonKind::NoData:
      return "该更新文件中没有任何数据。请使用完整的更新文件。";
    case JobReasonKind::TooLarge:
      return "更新数据超过了设备的存储容量，没有写入任何数据。请使用适合该设备的更新文件。";
    case JobReasonKind::Misplaced:
      return "设备的分区表与更新数据不符，为保护设备没有写入。请联系售后服务。";
    case JobReasonKind::RecordWriteFailed:
      return "设备没有接受记录页的写入。请重新插入设备后再次更新。";
    case JobReasonKind::DeviceLeft:
      return "设备在" + During(r.page) + "时断开了连接，数据不完整。请重新插好设备，再次更新。";
    case JobReasonKind::NoAnswer:
      return "设备在" + During(r.page) + "时断开或没有回应，数据不完整。请重新插好设备，再次更新。";
    case JobReasonKind::PageRefused:
      // PageRefused and Stopped build their own wording instead of using During: a negative page
      // leaves out the page number, and any other page names it.
      return (r.page < 0 ? std::string("设备拒绝了写入")
                         : "设备拒绝了第 " + std::to_string(r.page) + " 页的写入") +
             "，数据不完整。请重新插拔设备，再次更新。";
    case JobReasonKind::FinishUnconfirmed:
      return "数据已发送，但设备没有确认更新完成。请重新插拔设备，再次更新。";
    case JobReasonKind::Stopped:
      return (r.page < 0 ? std::string("更新被中止") : "更新在写入第 " + std::to_string(r.page) + " 页时被中止") +
             "，设备中的数据不完整。请再次更新。";
    case JobReasonKind::OutOfMemory:
      return "内存不足。请关闭其他程序后再次更新。";
    case JobReasonKind::DownloadNotStarted:
      return "无法开始下载更新包。请使用本地文件更新。";
    case JobReasonKind::DownloadStatus:
      // The status is written as a decimal number. Only 404 gets the extra note in brackets, so
      // 503 shows the number alone.
      return "服务器回答 " + std::to_string(r.code) +
             (r.code == 404 ? "（更新包不存在）" : "") + "。请稍后再试，或使用本地文件更新。";
    case JobReasonKind::DownloadFailed:
      return "无法连接服务器，或下载中断。请检查网络后再试，或使用本地文件更新。";
    case JobReasonKind::DownloadTooSlow:
      // Here code is the speed bound in bytes a second that the download fell below.
      return "服务器传输太慢（每秒不到 " + std::to_string(r.code) +
             " 字节），下载已停止。请检查网络后再试，或使用本地文件更新。";
    case JobReasonKind::DownloadTooLarge:
      return "更新包超过了允许的大小或磁盘剩余空间。请使用本地文件更新。";
    case JobReasonKind::NotArchive:
      return "下载的文件不是 rar、zip 或 7z 压缩包。请使用本地文件更新。";
    case JobReasonKind::NoArchiver:
      // The verdict names Windows programs; the advice says what works here.
      return "本机没有能解开该压缩包的工具。" + NoArchiverAdvice();
    case JobReasonKind::NoUpdateFileInArchive:
      return "压缩包中没有更新文件。请使用本地文件更新。";
    case JobReasonKind::ArchiveRefused:
      return "压缩包的内容不安全或过大，没有解压。请使用本地文件更新。";
  }
  return {};
}

// Gives true only when the job wrote to the device and the reason is not None. A success has its
// reason reset to None, so it gives false even though it wrote.
bool LeavesDeviceHalfWritten(const JobReason& r, bool wroteToDevice) {
  return wroteToDevice && r.kind != JobReasonKind::None;
}

}  // namespace orvane
