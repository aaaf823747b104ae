// The play list through the real main window and the real store: adding
// and refusing files, drops, keys, the item settings and their save, the
// play-list file written and read back, files handed in from outside.
#include <algorithm>

#include "tests/orbisonic/playlist/play_list_fixture.h"

namespace orbi {
namespace {

TEST_F(PlayListTest, FilesOfTheWrongFormatAreRefusedAndLeaveListAndTableAsTheyWere) {
  wavSource();
  const std::string good1 = wav("first.wav", 1.6, 22050);
  // A WAV header whose format tag no decoder knows.
  const std::string unknown = patched("unknown.wav", 20, 0x7777, 2);
  const std::string good2 = wav("third.wav");
  {
    test::CapturingReporter boxes;
    ASSERT_TRUE(drop({good1, unknown, good2}));
    ASSERT_FALSE(boxes.reports.empty());
    EXPECT_EQ(boxes.reports.back().title, "Wrong File Format");
    const std::string usual =
        "The file format does not match system requirements Audio sample Size must be 16bit and 22050Hz or "
        "higher \n" +
        unknown + "\nThe decoder said: ";
    EXPECT_EQ(boxes.reports.back().text.substr(0, usual.size()), usual) << "the file's path under the usual line";
    EXPECT_GT(boxes.reports.back().text.size(), usual.size());
  }
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->name(1), "first");
  EXPECT_EQ(list->timeText(1), "00:00:02");
  EXPECT_EQ(list->path(2), good2);
  EXPECT_EQ(row(2), kStart);
  // Item 1 became current and selected, so Play would play it.
  EXPECT_EQ(selected(), std::vector<int>{1});
  EXPECT_EQ(t->state().StartPlayFile, 1);

  // Text under an audio name into an empty list: still one empty row.
  wavSource();
  test::CapturingReporter boxes;
  const std::string text = app().path("letter.mp3");
  test::writeFile(text, {'D', 'e', 'a', 'r', ' ', 'S', 'i', 'r', '\n'});
  ASSERT_TRUE(drop({text}));
  EXPECT_EQ(boxes.reports.size(), 1u);
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(list->rowCount(), 1);
  EXPECT_TRUE(list->row(1).SourceText.empty());
  EXPECT_FALSE(list->row(1).slotValues[PartRow::BallSpeed].has_value());

  // Several refused files in one drop: one box that names each.
  boxes.reports.clear();
  const std::string note = app().path("note.wav");
  test::writeFile(note, {'n', 'o', 't', 'e'});
  ASSERT_TRUE(drop({text, good1, note}));
  ASSERT_EQ(boxes.reports.size(), 1u) << boxes.reports[0].title << ": " << boxes.reports[0].text;
  const std::string& all = boxes.reports[0].text;
  EXPECT_EQ(all.rfind("The file format does not match", 0), 0u) << all;
  EXPECT_EQ(all.find("The file format", 1), std::string::npos) << "the usual line once: " << all;
  EXPECT_NE(all.find(text + "\nThe decoder said: "), std::string::npos) << all;
  EXPECT_NE(all.find(note + "\nThe decoder said: "), std::string::npos) << all;
  EXPECT_EQ(all.find(good1), std::string::npos) << all;
  EXPECT_EQ(list->count(), 1);

  // A big-endian RIFX file: the split's own reader cannot take it, the
  // decoder can, so it is listed (and converted) without a word.
  boxes.reports.clear();
  const std::string rifx = wav("big.wav");
  {
    auto b = test::readFile(rifx);
    ASSERT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    b[3] = 'X';
    for (std::size_t at : {4, 16, 24, 28, 40}) std::reverse(b.begin() + at, b.begin() + at + 4);
    for (std::size_t at = 20; at < 36; at += 2)
      if (at != 24 && at != 26 && at != 28 && at != 30) std::swap(b[at], b[at + 1]);
    for (std::size_t at = 44; at + 1 < b.size(); at += 2) std::swap(b[at], b[at + 1]);
    test::writeFile(rifx, b);
  }
  ASSERT_TRUE(drop({rifx}));
  EXPECT_TRUE(boxes.reports.empty()) << boxes.reports[0].text;
  EXPECT_EQ(list->count(), 2);

  // A RIFF file the decoder refuses goes to the split's reader: what it says
  // names the file.
  boxes.reports.clear();
  const std::string broken = wav("broken.wav");
  {
    auto b = test::readFile(broken);
    b.resize(44);
    const char list[] = {'L', 'I', 'S', 'T', '\xF8', '\xFF', '\xFF', '\xFF'};
    b.insert(b.begin() + 36, list, list + 8);
    test::writeFile(broken, b);
  }
  drop({broken});
  ASSERT_EQ(boxes.reports.size(), 1u);
  const std::string said = "Incorrect chunk size information in RIFF file. \n\n" + broken + "\n\n";
  EXPECT_EQ(boxes.reports[0].text.substr(0, said.size()), said) << boxes.reports[0].text;
  EXPECT_NE(boxes.reports[0].text.find(broken + "\nThe decoder said: "), std::string::npos) << boxes.reports[0].text;
}

TEST_F(PlayListTest, DropsTakeLocalAudioFilesOnlyAndSkipStrangers) {
  const std::string song = wav("Song.WAV");
  // Without the WAV source the list takes nothing.
  drop({song});
  EXPECT_EQ(list->count(), 0);

  wavSource();
  const std::string wave = wav("song.wave");
  fs::create_directory(app().path("folder"));
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    int count;
  } cases[] = {
      {"song.wave", {wave}, 1},
      {"a folder", {app().path("folder")}, 1},
      {"a stranger is skipped, the rest is added", {song, app().path("notes.txt")}, 2},
      {"Song.WAV", {song}, 3},
      {"a gone file is skipped quietly", {song, app().path("gone.wav")}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::CapturingReporter boxes;
    drop(c.paths);
    EXPECT_EQ(list->count(), c.count);
    EXPECT_TRUE(boxes.reports.empty());
  }
  drop(QList<QUrl>{QUrl(QStringLiteral("https://example.org/x.wav"))});
  EXPECT_EQ(list->count(), 4);
}

TEST_F(PlayListTest, KeysSelectAllAndDeleteItemsWithTheirRows) {
  wavSource();
  // The list says when it changed (the media controls follow it so).
  QSignalSpy added(list, &PlayList::itemsAdded);
  QSignalSpy removed(list, &PlayList::itemsRemoved);
  QSignalSpy current(list, &PlayList::currentChanged);
  std::vector<std::string> files;
  for (int i = 1; i <= 5; ++i) files.push_back(wav("f" + std::to_string(i) + ".wav"));
  ASSERT_TRUE(drop(files));
  EXPECT_EQ(added.count(), 5);
  EXPECT_EQ(removed.count(), 0);
  list->setPlaying(2, true);
  ASSERT_EQ(current.count(), 1);
  EXPECT_EQ(current.takeFirst().at(0).toInt(), 2);
  list->setPlaying(2, false);
  // Each item gets a ball speed of its own: 100 × its number.
  for (int i = 1; i <= 5; ++i) {
    select({i});
    saveWith(100 * i, 500);
  }
  select({1});
  key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(selected(), std::vector<int>{1});
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3, 4, 5}));

  select({2, 4});
  t->stateForTests().StartPlayFile = 4;
  key(Qt::Key_Delete);
  ASSERT_EQ(list->count(), 3);
  ASSERT_EQ(list->rowCount(), 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(list->name(i), "f" + std::to_string(2 * i - 1));
    EXPECT_EQ(row(i)[PartRow::BallSpeed], 100 * (2 * i - 1));
    EXPECT_EQ(list->path(i), files[static_cast<size_t>(2 * i - 2)]);
  }
  EXPECT_EQ(t->state().StartPlayFile, 3);
  EXPECT_EQ(t->state().SavedPlayFile, 0);
  EXPECT_EQ(selected(), std::vector<int>{3});
  EXPECT_EQ(removed.count(), 1);

  // Deleting the only item leaves an empty list, one empty row, nothing
  // current.
  key(Qt::Key_A, Qt::ControlModifier);
  t->stateForTests().StartPlayFile = 1;
  key(Qt::Key_Backspace);
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(list->rowCount(), 1);
  EXPECT_TRUE(list->row(1).SourceText.empty());
  EXPECT_EQ(t->state().StartPlayFile, 0);
  EXPECT_EQ(removed.count(), 2);
  EXPECT_EQ(added.count(), 5);
}

TEST_F(PlayListTest, SaveWritesTheControlsIntoSelectedItemsAndPickingRestoresThem) {
  wavSource();
  ASSERT_TRUE(drop({wav("a.wav"), wav("b.wav"), wav("c.wav"), wav("d.wav")}));
  // Nothing selected: nothing changes.
  tree->clearSelection();
  saveWith(700, 300);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(row(i), kStart);

  QComboBox* dim = win->findChild<QComboBox*>(QStringLiteral("CmbDim"));
  win->movement().chooseDimension(1);
  select({2, 3});
  saveWith(700, 300);
  const Values saved = {1, 2, 0, 700, 100, 300, 500, 500, 100};
  EXPECT_EQ(row(1), kStart);
  EXPECT_EQ(row(2), saved);
  EXPECT_EQ(row(3), saved);
  EXPECT_EQ(row(4), kStart);

  // A click on item 2 while nothing plays makes it current and puts its
  // settings back; nothing is stopped.
  win->movement().chooseDimension(0);
  knob("SlidSpeed")->setPosition(50);
  select({2});
  t->listClicked();
  EXPECT_EQ(t->state().StartPlayFile, 2);
  EXPECT_EQ(dim->currentIndex(), 1);
  EXPECT_EQ(knob("SlidSpeed")->position(), 700);
  EXPECT_EQ(knob("SlidRad")->position(), 300);
  EXPECT_FALSE(t->busy());

  // Saved back to the start values, item 3 counts as default again:
  // choosing it leaves the controls as they are.
  knob("SlidSpeed")->setPosition(500);
  knob("SlidRad")->setPosition(500);
  select({3});
  saveWith(500, 500);
  EXPECT_TRUE(list->row(3).hasDefaultSettings());
  knob("SlidHor")->setPosition(123);
  t->listClicked();
  EXPECT_EQ(t->state().StartPlayFile, 3);
  EXPECT_EQ(knob("SlidHor")->position(), 123);
}

TEST_F(PlayListTest, ExportAndImportKeepItemsTimesAndSettings) {
  wavSource();
  const std::string a = wav("a.wav", 1.6), b = wav("b.wav", 0.2), c = wav("Мелодия 東京.wav", 2.6);
  ASSERT_TRUE(drop({a, b, c}));
  select({2});
  saveWith(650, 250);
  const std::string out = app().path("list.phx");
  // Five records from an earlier export are replaced, not overwritten.
  test::writeFile(out, std::vector<unsigned char>(5 * phx::kRecordSize, 'x'));
  useFile(out);
  t->Export();
  const auto bytes = test::readFile(out);
  ASSERT_EQ(bytes.size(), 981u);
  // A record's text: path, "/", time, blanks to the end.
  const std::string text(bytes.begin() + 72, bytes.begin() + 327);
  EXPECT_EQ(text, (a + "/00:00:02").append(255 - a.size() - 9, ' '));

  // The knobs anywhere; the import puts item 1's values back, even defaults.
  knob("SlidSpeed")->setPosition(900);
  knob("SlidPitch")->setPosition(150);
  t->Import();
  settle();
  ASSERT_EQ(list->count(), 3);
  EXPECT_TRUE(t->state().WavSourceOn);
  const char* names[] = {"a", "b", "Мелодия 東京"};
  const char* times[] = {"00:00:02", "00:00:00", "00:00:03"};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(list->name(i), names[i - 1]);
    EXPECT_EQ(list->timeText(i), times[i - 1]);
  }
  EXPECT_EQ(list->path(3), c);
  EXPECT_EQ(row(1), kStart);
  EXPECT_EQ(row(2), (Values{0, 2, 0, 650, 100, 250, 500, 500, 100}));
  EXPECT_EQ(knob("SlidSpeed")->position(), 500);
  EXPECT_EQ(knob("SlidPitch")->position(), 100);
  EXPECT_EQ(t->state().StartPlayFile, 1);

  // Two items over the three-record file leave two records.
  select({2});
  key(Qt::Key_Delete);
  t->Export();
  EXPECT_EQ(test::readFile(out).size(), 2 * phx::kRecordSize);

  // A file that is gone is left out of the import.
  fs::remove(a);
  t->Import();
  settle();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->path(1), c);
  EXPECT_EQ(list->rowCount(), 1);

  // An empty file: an empty WAV list.
  test::writeFile(out, {});
  t->Import();
  settle();
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(t->state().WavSourceOn);

  // A file that cannot be read says so and leaves the list alone.
  ASSERT_TRUE(drop({b}));
  test::CapturingReporter boxes;
  useFile(app().path("missing.phx"));
  t->Import();
  settle();
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(boxes.reports.size(), 1u);
}

TEST_F(PlayListTest, ImportedSettingsOutsideTheControlsRangesAreClamped) {
  wavSource();
  const std::string a = wav("a.wav");
  PartRow r = PartRow::newItem(a);
  r.slotValues[PartRow::DimIndex] = 7;
  r.slotValues[PartRow::TrackIndex] = -3;
  r.slotValues[PartRow::BallSpeed] = 1e300;
  r.slotValues[PartRow::SoundPitch] = std::nan("");
  r.slotValues[PartRow::SoundSpeed] = -5;
  const std::string out = app().path("odd.phx");
  const std::string bytes = phx::record(r, "00:00:00");
  test::writeFile(out, std::vector<unsigned char>(bytes.begin(), bytes.end()));
  useFile(out);
  t->Import();
  settle();
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(win->findChild<QComboBox*>(QStringLiteral("CmbDim"))->currentIndex(), 1);
  EXPECT_EQ(win->findChild<QComboBox*>(QStringLiteral("CmbTrack"))->currentIndex(), 0);
  EXPECT_EQ(knob("SlidSpeed")->position(), knob("SlidSpeed")->maximum());
  EXPECT_EQ(knob("SlidPitch")->position(), 100);
  EXPECT_EQ(knob("SlidSoundSpeed")->position(), knob("SlidSoundSpeed")->minimum());
}

TEST_F(PlayListTest, FilesFromOutsideChooseTheWavSourceAndAreAddedAsADropAddsThem) {
  const std::string a = wav("a.wav"), b = wav("b.wav");
  t->openFiles({a, b});
  settle();
  EXPECT_TRUE(t->state().WavSourceOn);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(selected(), std::vector<int>{1});

  // More files append; a stranger among them is left out.
  test::writeFile(app().path("notes.txt"), {'x'});
  t->openFiles({a, app().path("notes.txt")});
  settle();
  EXPECT_EQ(list->count(), 3);

  // A play list given this way is imported.
  useFile(app().path("two.phx"));
  t->Export();
  wavSource();
  ASSERT_EQ(list->count(), 0);
  t->openFiles({app().path("two.phx")});
  settle();
  EXPECT_EQ(list->count(), 3);
}

// The window's keys work whatever has focus, here a knob.
TEST_F(PlayListTest, KeysDriveTheTransportWhateverHasFocus) {
  ORBI_REQUIRE_PULSE();
  for (auto p : {"Tempowarp", "Recorder"}) {
    std::remove(app().path(p).c_str());
    ASSERT_EQ(::symlink((test::binDir() + "/" + p).c_str(), app().path(p).c_str()), 0);
  }
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  const std::vector<std::string> files = {wav("one.wav", 3.0), wav("two.wav", 3.0)};
  t->setFileChooser([files] { return files; });
  Knob* k = knob("SlidHor");
  k->setFocus();
  auto press = [&](int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(k, static_cast<Qt::Key>(key), m);
    settle();
  };
  press(Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(list->count(), 2);
  press(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(t->state().StartPlayFile, 2);
  press(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(t->state().StartPlayFile, 1);
  EXPECT_EQ(k->position(), 500) << "Ctrl+arrows are the window's, not the knob's";
  press(Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(t->state().LoopOn);

  press(Qt::Key_Space);
  EXPECT_EQ(t->playTag(), "PLAY");
  press(Qt::Key_Space);
  EXPECT_TRUE(t->state().RunPaused);
  press(Qt::Key_Space);
  EXPECT_FALSE(t->state().RunPaused);
  press(Qt::Key_Period, Qt::ControlModifier);
  EXPECT_EQ(t->playTag(), "STOP");
  EXPECT_NE(win->findChild<QWidget*>(QStringLiteral("ImgPlayW"))->toolTip().indexOf(QStringLiteral("Space")), -1);

  bool closed = false;
  QObject::connect(win.get(), &FrmHeadSound::closed, [&] { closed = true; });
  press(Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(closed);
}

// The demonstration song that the build puts in the application folder plays
// right after it is opened, through a double click.
TEST_F(PlayListTest, TheDemoSongPlaysOnADoubleClick) {
  ORBI_REQUIRE_PULSE();
  const std::string demo = test::binDir() + "/media/Orbisonic_Demo.wav";
  ASSERT_TRUE(fs::exists(demo)) << demo;
  for (auto p : {"Tempowarp", "Recorder"}) {
    std::remove(app().path(p).c_str());
    ASSERT_EQ(::symlink((test::binDir() + "/" + p).c_str(), app().path(p).c_str()), 0);
  }
  PrivateSink sink;
  ASSERT_TRUE(sink.ok());
  MonitorRecording rec(sink, app().path("rec.raw"));
  t->openFiles({demo});
  settle();
  ASSERT_EQ(list->count(), 1);
  ASSERT_TRUE(test::pumpUntil([&] { return rec.frames() > 0; }, 5000)) << "parecord records nothing";
  t->listDoubleClicked();
  settle();
  EXPECT_EQ(t->playTag(), "PLAY");
  EXPECT_TRUE(test::pumpUntil([&] { return loudWindows(rec.samples()).size() >= 10; }, 8000))
      << "the sink heard nothing";
  t->Stop();
  settle();
}

}  // namespace
}  // namespace orbi
