// Which text the status line keeps when several sources speak.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/session/status_line.h"

namespace orvane {
namespace {

using Step = std::function<void(CStatusLineModel&)>;

// Each helper wraps one model call in a Step so a case can list its calls in order. The lambda
// captures only the pointer to a string literal, which outlives the case table, so a step stays
// valid when it runs later.
Step Check(const char* text) { return [text](CStatusLineModel& m) { m.SetCheckMessage(text); }; }
Step File(const char* path) { return [path](CStatusLineModel& m) { m.SetFile(path); }; }
Step FileProblem(const char* text) { return [text](CStatusLineModel& m) { m.SetFileProblem(text); }; }
// The Clear steps withdraw what a source said; the cases then expect the most recent text of the
// next source down to reappear, e.g. the check's online version after the file is cleared.
Step NoFile() { return [](CStatusLineModel& m) { m.ClearFile(); }; }
Step Message(const char* text) { return [text](CStatusLineModel& m) { m.SetMessage(text); }; }
Step Device(const char* text) { return [text](CStatusLineModel& m) { m.SetDeviceNote(text); }; }
Step DeviceOpens() { return [](CStatusLineModel& m) { m.ClearDeviceNote(); }; }
Step Job(const char* text) { return [text](CStatusLineModel& m) { m.SetJobNote(text); }; }
Step JobNoteEnds() { return [](CStatusLineModel& m) { m.ClearJobNote(); }; }

// The cases expect this order: a device note over a job note, the job note over everything else, a
// chosen file or file problem over any check message, and a window message and a file replacing
// each other, the later one winning.
TEST(StatusLine, KeepsWhatTheUserNeeds) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* shown;
    // Every case that ends on a path or a file problem expects Middle. Every other text expects
    // End, including the empty line.
    StatusElide elide;
  };
  const Case cases[] = {
      {"nothing said", {}, "", StatusElide::End},
      {"the check's messages follow each other", {Check("正在获取"), Check("获取版本失败")}, "获取版本失败", StatusElide::End},
      {"a file replaces the check's message", {Check("正在获取"), File("/a.qzv")}, "/a.qzv", StatusElide::Middle},
      {"the check's failure does not replace the chosen file",
       {Check("正在获取"), File("/a.qzv"), Check("获取版本失败")},
       "/a.qzv",
       StatusElide::Middle},
      {"nor does the online version", {File("/a.qzv"), Check("网络版本号：20260101")}, "/a.qzv", StatusElide::Middle},
      {"a file that is no longer chosen lets the check speak",
       {File("/a.qzv"), Check("网络版本号：20260101"), NoFile()},
       "网络版本号：20260101",
       StatusElide::End},
      {"the check's failure does not hide what is wrong with the chosen file",
       {Check("正在获取"), FileProblem("文件不存在：/b.qzv"), Check("获取版本失败")},
       "文件不存在：/b.qzv",
       StatusElide::Middle},
      {"nor does the online version", {FileProblem("不是普通文件：/d.qzv"), Check("网络版本号：20260101")},
       "不是普通文件：/d.qzv", StatusElide::Middle},
      {"a usable file chosen after the problem", {FileProblem("文件不存在：/b.qzv"), File("/a.qzv")}, "/a.qzv",
       StatusElide::Middle},
      {"a window message replaces the file", {File("/a.qzv"), Message("没有记入")}, "没有记入", StatusElide::End},
      {"a file chosen after the message", {Message("文件不存在：/b.qzv"), File("/a.qzv")}, "/a.qzv", StatusElide::Middle},
      {"the device note stands over a later file",
       {Device("设备正被占用"), File("/a.qzv"), Check("获取版本失败"), Message("x")},
       "设备正被占用",
       StatusElide::End},
      {"when the device opens the file is named again",
       {File("/a.qzv"), Device("设备正被占用"), Check("获取版本失败"), DeviceOpens()},
       "/a.qzv",
       StatusElide::Middle},
      {"without a file the check's word after the note", {Check("正在获取"), Device("没有应答"), DeviceOpens()}, "正在获取",
       StatusElide::End},
      {"the job note stands over messages, under a device note",
       {Job("上次更新没有完成"), File("/a.qzv"), Message("x")},
       "上次更新没有完成",
       StatusElide::End},
      {"a device note over the job note", {Job("上次更新没有完成"), Device("没有应答")}, "没有应答", StatusElide::End},
      {"the job note ended", {Job("上次更新没有完成"), File("/a.qzv"), JobNoteEnds()}, "/a.qzv", StatusElide::Middle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model per case keeps one case's sources out of the next. With no steps the test
    // expects an empty text elided at the End.
    CStatusLineModel model;
    // Steps run in table order, and order decides the result: a file set after a window message is
    // shown, a message set after a file is shown.
    for (const Step& step : c.steps) step(model);
    // Shown() is read once after the last step, so only the final choice is checked, not what was
    // shown in between.
    const StatusLineText shown = model.Shown();
    EXPECT_EQ(shown.text, c.shown);
    EXPECT_EQ(shown.elide, c.elide);
  }
}

}  // namespace
}  // namespace orvane
