#include "burnwise/records/RecordStore.h"

#include "StoreBackends.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace burnwise::records;

#define SCHEMA_TEXT "4"
static_assert(SchemaVersion == 4, "SCHEMA_TEXT names the schema version");

Record MakeRecord(std::string time, std::string station, std::string serial, Result outcome,
                  std::string model = "KR2C") {
    Record record;
    record.Time = std::move(time);
    record.Station = std::move(station);
    record.Operation = "program";
    record.DriverIndex = 2;
    record.Model = std::move(model);
    record.Eeprom = "internal";
    record.SerialNumber = std::move(serial);
    record.Outcome = outcome;
    record.Reason = outcome == Result::Pass ? "" : "verify mismatch at word 7";
    record.TemplateFile = "cable \"A\", r\xc3\xa9v.bwt"; // UTF-8, as typed
    record.TemplateSha256 = std::string(64, 'a');
    record.ImageSha256 = std::string(64, 'b');
    return record;
}

template <typename Backend>
class StoreTest : public bwtest::BackendTest<Backend> {
protected:
    std::unique_ptr<RecordStore> Open() {
        std::string error;
        auto store = OpenRecordStore(this->backend_.Url(), error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    // Takes the database back to schema 1 as the stations of the release before the mark of
    // typed texts, the schema window, the labels and the attempts left it.
    void BackToSchema1() {
        std::string error;
        ASSERT_TRUE(this->backend_.Sql("ALTER TABLE production_record DROP COLUMN texts_utf8; "
                                       "ALTER TABLE production_record DROP COLUMN label_status; "
                                       "ALTER TABLE production_record DROP COLUMN label_detail; "
                                       "ALTER TABLE production_record DROP COLUMN label_fields; "
                                       "ALTER TABLE production_record DROP COLUMN label_layout; "
                                       "ALTER TABLE production_record DROP COLUMN in_progress; "
                                       "ALTER TABLE schema_version DROP COLUMN oldest_writer; "
                                       "UPDATE schema_version SET version = 1",
                                       error))
            << error;
    }
};

TYPED_TEST_SUITE(StoreTest, bwtest::Backends);

TYPED_TEST(StoreTest, ListsRecordsOldestFirstByEachFilter) {
    auto store = this->Open();
    ASSERT_TRUE(store);
    const std::vector<Record> written = {
        MakeRecord("2026-12-01T08:00:00Z", "bench-1", "QA000001", Result::Pass),
        MakeRecord("2026-12-02T09:30:00Z", "bench-2", "QA000002", Result::Fail, "KR3E"),
        MakeRecord("2026-12-02T09:30:01Z", "bench-1", "QA000003", Result::Pass),
        MakeRecord("2026-12-03T00:00:00Z", "bench-2", "QA000002", Result::Pass),
    };
    std::string error;
    for (const auto& record : written)
        ASSERT_TRUE(store->Append(record, error)) << error;

    struct Case {
        RecordFilter Filter;
        std::vector<int> Expected;
    };
    const Case cases[] = {
        {{}, {0, 1, 2, 3}},
        {{.SerialNumber = "QA000002"}, {1, 3}},
        {{.Station = "bench-1"}, {0, 2}},
        {{.Since = "2026-12-02T09:30:01Z"}, {2, 3}},
        {{.Since = "2026-12-02"}, {1, 2, 3}},
        {{.SerialNumber = "QA000002", .Station = "bench-2", .Since = "2026-12-03"}, {3}},
        {{.SerialNumber = "QA999999"}, {}},
        {{.Until = "2026-12-02"}, {0, 1, 2}},
        {{.Until = "2026-12-02T09:30:00Z"}, {0, 1}},
        {{.Model = "KR3E"}, {1}},
        {{.Outcome = Result::Pass}, {0, 2, 3}},
        {{.TemplateFile = "cable \"A\", r\xc3\xa9v.bwt"}, {0, 1, 2, 3}},
        {{.TemplateFile = "cable.bwt"}, {}},
        {{.Limit = 2}, {2, 3}},
        {{.Station = "bench-1", .Limit = 1}, {2}},
        {{.Limit = 9}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        const auto listed = store->List(c.Filter, error);
        ASSERT_TRUE(listed) << error;
        std::vector<Record> expected;
        for (const int i : c.Expected)
            expected.push_back(written[i]);
        EXPECT_EQ(*listed, expected)
            << "serial " << c.Filter.SerialNumber.value_or("-") << " station "
            << c.Filter.Station.value_or("-") << " since " << c.Filter.Since.value_or("-");
    }
    for (const RecordFilter& bad :
         {RecordFilter{.Since = "yesterday"}, RecordFilter{.Until = "2026-13-01"}}) {
        EXPECT_FALSE(store->List(bad, error));
        EXPECT_NE(error.find("is not a UTC time"), std::string::npos) << error;
    }
    EXPECT_FALSE(store->Append(MakeRecord("2026-12-03", "b", "s", Result::Pass), error));

    // A second store on the same database sees what the first wrote.
    auto again = this->Open();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->List({}, error)->size(), written.size());
}

TYPED_TEST(StoreTest, SeriesStartAtTheirValueCountOnAndRunOut) {
    auto store = this->Open();
    ASSERT_TRUE(store);
    std::string error;
    const SeriesKey qa2{"QA", 2};
    const SeriesKey qa6{"QA", 6};
    EXPECT_EQ(store->PeekSeries(qa2, 97, error), 97u) << error;
    EXPECT_EQ(store->Reserve(qa2, 97, error), 97u) << error;
    EXPECT_EQ(store->PeekSeries(qa2, 97, error), 98u) << error;
    EXPECT_EQ(store->Reserve(qa6, 1, error), 1u) << error;
    // An existing series goes on where it stands, whatever start a later template gives.
    EXPECT_EQ(store->Reserve(qa2, 10, error), 98u) << error;
    EXPECT_EQ(store->Reserve(qa2, 97, error), 99u) << error;
    for (int i = 0; i < 2; ++i) {
        error.clear();
        EXPECT_FALSE(store->Reserve(qa2, 97, error));
        EXPECT_NE(error.find("serial series QA with 2 digits has run out"), std::string::npos)
            << error;
    }
    EXPECT_EQ(store->Reserve(qa6, 1, error), 2u) << error;
    EXPECT_EQ(SeriesSerial(qa6, 2), "QA000002");

    struct Bad {
        SeriesKey Key;
        std::uint64_t Start;
        const char* Message;
    };
    const Bad bad[] = {
        {{"QB", 0}, 1, "1 to 18 digits, not 0"},
        {{"QB", 19}, 1, "1 to 18 digits, not 19"},
        {{"QB", 3}, 1000, "cannot start at 1000"},
        {{std::string(65, 'Q'), 3}, 1, "at most 64 characters"},
    };
    for (const auto& b : bad) {
        error.clear();
        EXPECT_FALSE(store->Reserve(b.Key, b.Start, error));
        EXPECT_NE(error.find(b.Message), std::string::npos) << error;
    }
}

TYPED_TEST(StoreTest, SchemaWindowLetsOlderStationsWriteAdditiveChanges) {
    std::string error;
    {
        auto store = this->Open(); // an empty database
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Reserve({"QA", 6}, 1, error), 1u) << error;
    }
    // Back to schema 1 as its stations left it, with a row of theirs.
    this->BackToSchema1();
    ASSERT_TRUE(this->backend_.Sql(
        "INSERT INTO production_record (time, station, operation, driver_index, model, eeprom, "
        "serial_number, result, reason, template_file, template_sha256, image_sha256) VALUES "
        "('2026-12-01T08:00:00Z', 'Pr\xc3\x83\xc2\xbc"
        "fplatz', 'program', 0, 'KR2C', 'internal', "
        "'Q\xc3\x84"
        "1', 'PASS', '', 't.bwt', 'a', 'b')",
        error))
        << error;
    Record older = MakeRecord("2026-12-01T08:00:00Z",
                              "Pr\xc3\xbc"
                              "fplatz",
                              "Q\xc3\x84"
                              "1",
                              Result::Pass);
    older.DriverIndex = 0;
    older.TemplateFile = "t.bwt";
    older.TemplateSha256 = "a";
    older.ImageSha256 = "b";
    {
        // Reading changes nothing: the schema stays at 1.
        auto reader = OpenRecordStore(this->backend_.Url(), OpenMode::Read, error);
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(reader->List({.Station = "Pr\xc3\xbc"
                                           "fplatz"},
                               error),
                  std::vector<Record>{older})
            << error;
    }
    EXPECT_FALSE(this->backend_.Sql("SELECT texts_utf8 FROM production_record", error));
    // Writing brings it to the current schema; the older row reads as before.
    auto store = this->Open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(this->backend_.Sql("SELECT texts_utf8, oldest_writer FROM production_record, "
                                   "schema_version",
                                   error))
        << error;
    EXPECT_EQ(store->List({}, error), std::vector<Record>{older}) << error;
    store.reset();

    struct Case {
        const char* Change;
        const char* Refusal; // nullptr: this build still writes it
    };
    const Case cases[] = {
        // A later schema that only added a column: older stations go on writing.
        {"ALTER TABLE production_record ADD COLUMN inspector TEXT; "
         "UPDATE schema_version SET version = 4, oldest_writer = 3",
         nullptr},
        {"UPDATE schema_version SET version = 7, oldest_writer = 5",
         "has schema version 7, which only Burnwise writing schema version 5 or newer may "
         "write; this Burnwise writes schema version " SCHEMA_TEXT
         " - install a newer Burnwise on this station"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(this->backend_.Sql(c.Change, error)) << error;
        auto writer = OpenRecordStore(this->backend_.Url(), error);
        EXPECT_EQ(bool(writer), c.Refusal == nullptr) << c.Change << ": " << error;
        if (writer) {
            EXPECT_TRUE(
                writer->Append(MakeRecord("2026-12-03T00:00:00Z", "b", "s", Result::Pass), error))
                << error;
        } else {
            EXPECT_NE(error.find(c.Refusal), std::string::npos) << error;
        }
        // Reading goes on whatever the version.
        auto reader = OpenRecordStore(this->backend_.Url(), OpenMode::Read, error);
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(reader->List({}, error)->size(), 2u) << error;
    }

    // A database that holds somebody else's tables is left alone.
    ASSERT_TRUE(this->backend_.Sql("DROP TABLE schema_version", error)) << error;
    for (const OpenMode mode : {OpenMode::Create, OpenMode::Read}) {
        EXPECT_FALSE(OpenRecordStore(this->backend_.Url(), mode, error));
        EXPECT_NE(error.find("holds other tables and no Burnwise records"), std::string::npos)
            << error;
    }
}

TYPED_TEST(StoreTest, NamesReadAsTypedAndNoOddRowEndsAListing) {
    auto store = this->Open();
    ASSERT_TRUE(store);
    std::string error;
    Record typed = MakeRecord("2026-12-01T08:00:00Z",
                              "Pr\xc3\xbc"
                              "fplatz-1",
                              "QA1", Result::Pass);
    typed.TemplateFile = "\xce\xa9-\xe6\xa8\xa1\xe6\x9d\xbf.bwt"; // beyond Latin-1
    typed.SerialNumber = ChipText("Q\xc4"
                                  "1"); // a chip's Latin-1
    ASSERT_TRUE(store->Append(typed, error)) << error;
    // Rows other tools wrote: characters beyond Latin-1, an unknown result, an empty index.
    ASSERT_TRUE(this->backend_.Sql(
        "INSERT INTO production_record (time, station, operation, driver_index, model, eeprom, "
        "serial_number, result, reason, template_file, template_sha256, image_sha256) VALUES "
        "('2026-12-01T09:00:00Z', '\xd0\xa1\xd1\x82\xd0\xb5\xd0\xbd\xd0\xb4', 'program', 3, "
        "'KR2C', 'internal', 'QA2', 'FAIL', 'x', '\xe2\x82\xac.bwt', '', '')",
        error))
        << error;
    if constexpr (!TypeParam::HasServer) {
        ASSERT_TRUE(this->backend_.Sql(
            "INSERT INTO production_record (time, station, operation, driver_index, model, "
            "eeprom, serial_number, result, reason, template_file, template_sha256, image_sha256, "
            "texts_utf8) VALUES ('2026-12-01T10:00:00Z', CAST(X'41FF42' AS TEXT), 'program', "
            "'x', 'KR2C', 'internal', 'QA3', 'PASS', '', 't', '', '', 1)",
            error))
            << error;
    }
    const auto listed = store->List({}, error);
    ASSERT_TRUE(listed) << error;
    ASSERT_EQ(listed->size(), TypeParam::HasServer ? 2u : 3u);
    EXPECT_EQ((*listed)[0], typed);
    EXPECT_EQ((*listed)[1].Station, "\xd0\xa1\xd1\x82\xd0\xb5\xd0\xbd\xd0\xb4");
    EXPECT_EQ((*listed)[1].TemplateFile, "\xe2\x82\xac.bwt");
    if (listed->size() == 3) {
        EXPECT_EQ((*listed)[2].Station, "A\xef\xbf\xbd"
                                        "B");
        EXPECT_EQ((*listed)[2].DriverIndex, -1);
    }
    EXPECT_EQ(store
                  ->List({.Station = "Pr\xc3\xbc"
                                     "fplatz-1"},
                         error)
                  ->size(),
              1u)
        << error;
}

TYPED_TEST(StoreTest, LabelsComeAsAnAdditiveStepThatStationsWithoutThemKeepWritingBeside) {
    std::string error;
    // A database as the release before leaves it: schema 1 without the label columns.
    { ASSERT_TRUE(this->Open()); }
    this->BackToSchema1();
    auto store = this->Open();
    ASSERT_TRUE(store);
    Record labelled = MakeRecord("2026-12-09T10:00:00Z", "bench-1", "QA000001", Result::Pass);
    labelled.LabelFields = "product=Cable\nserial=QA000001\n";
    ASSERT_TRUE(store->Append(labelled, error)) << error;
    // A station without labels writes its columns, as it always did; the schema says that
    // stations of schema 1 on may still write it.
    ASSERT_TRUE(this->backend_.Sql(
        "INSERT INTO production_record (time, station, operation, driver_index, model, eeprom, "
        "serial_number, result, reason, template_file, template_sha256, image_sha256, "
        "texts_utf8) VALUES ('2026-12-09T10:00:01Z', 'old', 'program', 0, 'KR2C', '93C46', "
        "'QA000002', 'PASS', '', 'cable.ept', 'a', 'b', 1); "
        "INSERT INTO serial_series (prefix, digits, next_number) "
        "SELECT 'version', version, 1 FROM schema_version; "
        "INSERT INTO serial_series (prefix, digits, next_number) "
        "SELECT 'oldest', oldest_writer, 1 FROM schema_version",
        error))
        << error;
    EXPECT_EQ(store->Reserve({"version", SchemaVersion}, 5, error), 1u)
        << "the schema is not at version " << SchemaVersion;
    EXPECT_EQ(store->Reserve({"oldest", 1}, 5, error), 1u) << "its oldest writer is not 1";

    const LabelStatus printed{LabelState::Printed, "labels-7", "/srv/cable-50x25.svg"};
    EXPECT_TRUE(store->SetLabel(labelled, printed, error)) << error;
    Record other = labelled;
    other.Time = "2026-12-09T11:00:00Z";
    EXPECT_FALSE(store->SetLabel(other, printed, error));
    EXPECT_NE(error.find("no PASS record of QA000001 at 2026-12-09T11:00:00Z"), std::string::npos)
        << error;

    const auto listed = store->List({}, error);
    ASSERT_TRUE(listed && listed->size() == 2u) << error;
    EXPECT_EQ((*listed)[0].Label, printed);
    EXPECT_EQ((*listed)[0].LabelFields, labelled.LabelFields);
    EXPECT_EQ((*listed)[1].Label, LabelStatus{});
    EXPECT_EQ((*listed)[1].LabelFields, "");
}

TEST(PostgresStore, AStationLosingTheServerFailsClearlyAndQuickly) {
    BW_SKIP_WITHOUT_POSTGRES();
    bwtest::PostgresServer server;
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    auto store = OpenRecordStore(server.Url(), error);
    ASSERT_TRUE(store) << error;
    ASSERT_EQ(store->Reserve({"QA", 6}, 1, error), 1u) << error;
    EXPECT_FALSE(store->Lost());
    server.Stop();

    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(store->Reserve({"QA", 6}, 1, error));
    EXPECT_NE(error.find(store->Where()), std::string::npos) << error;
    EXPECT_TRUE(store->Lost());
    EXPECT_FALSE(store->Append(MakeRecord("2026-12-03T00:00:00Z", "b", "s", Result::Pass), error));
    EXPECT_FALSE(OpenRecordStore(server.Url(), error));
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
}

TEST(PostgresStore, AServerThatNeverAnswersIsGivenUpWithinSeconds) {
    // A socket that takes connections and never says a word, like a server that hangs.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    std::string error;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(OpenRecordStore(
        "postgresql://burnwise@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/db",
        error));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
    close(listener);
}

TEST(RecordStoreOpen, RefusesBadUrlsAndFilesThatAreNoDatabase) {
    bwtest::TempFolder folder;
    const auto text = folder.Path / "notes.txt";
    std::ofstream(text) << "these are notes, not records\n";
    const auto link = folder.Path / "link.sqlite";
    std::filesystem::create_symlink(folder.Path / "target.sqlite", link);

    const std::string typo = (folder.Path / "productoin.sqlite").string();
    const std::pair<std::string, const char*> cases[] = {
        {"mysql://u@h:1/db", "is no database this program knows"},
        {"ftp:records", "is no database this program knows"},
        {"postgresql:records", "is not a PostgreSQL URI"},
        {"postgres://u:secret@h/db?nosuch=1",
         "\"postgres://u:***@h/db?nosuch=1\" is no PostgreSQL"},
        {"host=h password='se cret' nosuch=1", "\"host=h password=*** nosuch=1\" is no PostgreSQL"},
        {"sqlite:", "names no file"},
        {folder.Path.string(), "is a folder"},
        {"sqlite:" + link.string(), "is a symbolic link"},
        {text.string(), "file is not a database"},
        {"/dev/null", "is not a regular file"},
        // A name given without sqlite: must exist: a typo never starts a new series.
        {typo, "no such database - to start a new one there, give sqlite:"},
        {"sqlite:" + (folder.Path / "no" / "such.sqlite").string(), "unable to open"},
        // Port 1 on this machine: nothing listens there, the refusal comes at once; the
        // password is never shown.
        {"postgresql://burnwise:secret@127.0.0.1:1/production", "cannot connect"},
        {"host=127.0.0.1 port=1 user=burnwise password=secret dbname=production",
         "postgresql://burnwise@127.0.0.1:1/production: cannot connect"},
    };
    for (const auto& [url, message] : cases) {
        std::string error;
        EXPECT_FALSE(OpenRecordStore(url, error)) << url;
        EXPECT_NE(error.find(message), std::string::npos) << url << ": " << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
    // Reading never makes a database, not even the default one.
    setenv("XDG_STATE_HOME", folder.Path.c_str(), 1);
    for (const std::string& url : {"sqlite:" + typo, std::string()}) {
        std::string error;
        EXPECT_FALSE(OpenRecordStore(url, OpenMode::Read, error)) << url;
        EXPECT_NE(error.find("no such database"), std::string::npos) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path / "target.sqlite"));
    EXPECT_FALSE(std::filesystem::exists(typo));
    EXPECT_FALSE(std::filesystem::exists(folder.Path / "burnwise"));
}

TEST(RecordStoreOpen, NoUrlMeansTheFileInTheStateFolder) {
    bwtest::TempFolder folder;
    struct Case {
        const char* XdgState; // nullptr: unset
        std::filesystem::path Expected;
    };
    const Case cases[] = {
        {"", folder.Path / "xdg" / "burnwise" / "production.sqlite"},
        {nullptr, folder.Path / ".local" / "state" / "burnwise" / "production.sqlite"},
        {"relative/state", folder.Path / ".local" / "state" / "burnwise" / "production.sqlite"},
    };
    const std::string xdg = (folder.Path / "xdg").string();
    setenv("HOME", folder.Path.c_str(), 1);
    for (const auto& c : cases) {
        if (!c.XdgState)
            unsetenv("XDG_STATE_HOME");
        else
            setenv("XDG_STATE_HOME", *c.XdgState ? c.XdgState : xdg.c_str(), 1);
        std::string error;
        auto store = OpenRecordStore("", error);
        ASSERT_TRUE(store) << error;
        EXPECT_EQ(store->Where(), c.Expected.string());
        ASSERT_TRUE(
            store->Append(MakeRecord("2026-12-03T00:00:00Z", "b", "s", Result::Pass), error))
            << error;
        EXPECT_TRUE(std::filesystem::is_regular_file(c.Expected));
    }
}

TEST(SqliteStore, FilesAsUsersKeepThem) {
    bwtest::TempFolder folder;
    std::string error;
    // A linked folder on the way to the file is the user's arrangement, not a trick.
    std::filesystem::create_directory(folder.Path / "real");
    std::filesystem::create_directory_symlink(folder.Path / "real", folder.Path / "linked");
    const std::string file = (folder.Path / "linked" / "records.sqlite").string();
    {
        auto store = OpenRecordStore("sqlite:" + file, error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(
            store->Append(MakeRecord("2026-12-01T08:00:00Z", "b", "s", Result::Pass), error))
            << error;
    }
    // A copy where no file can be made beside it (as on a read-only share) is still read.
    std::filesystem::create_directory(folder.Path / "archive");
    const auto copy = folder.Path / "archive" / "records.sqlite";
    std::filesystem::copy_file(folder.Path / "real" / "records.sqlite", copy);
    std::filesystem::create_directory(copy.string() + "-shm");
    std::filesystem::create_directory(copy.string() + "-wal");
    {
        auto reader = OpenRecordStore(copy.string(), OpenMode::Read, error);
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(reader->List({}, error)->size(), 1u) << error;
    }

    // A damaged file is refused at open, before any device could be written.
    bwtest::SqliteBackend damaged;
    ASSERT_TRUE(damaged.Setup(error));
    ASSERT_TRUE(OpenRecordStore(damaged.Url(), error)) << error;
    ASSERT_TRUE(damaged.Sql(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO production_record (time, station, operation, driver_index, model, eeprom, "
        "serial_number, result, reason, template_file, template_sha256, image_sha256) SELECT "
        "'2026-12-01T08:00:00Z', 'b', 'program', 0, 'KR2C', 'internal', 'QA' || i, 'PASS', '', "
        "'t', 'a', 'b' FROM n",
        error))
        << error;
    {
        std::fstream bytes(damaged.File, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(4096 * 8);
        const std::string garbage(4096 * 4, '\x55');
        bytes.write(garbage.data(), std::streamsize(garbage.size()));
    }
    EXPECT_FALSE(OpenRecordStore(damaged.Url(), error));
    EXPECT_NE(error.find(damaged.File), std::string::npos) << error;

    // A file-size limit makes a write fail with a line; the process lives on.
    auto store = OpenRecordStore("sqlite:" + (folder.Path / "small.sqlite").string(), error);
    ASSERT_TRUE(store) << error;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Record big = MakeRecord("2026-12-01T08:00:00Z", "b", "s", Result::Fail);
    big.Reason = std::string(512 * 1024, 'r');
    error.clear();
    const bool written = store->Append(big, error);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("small.sqlite: "), std::string::npos) << error;
}

TEST(PostgresStore, ConnectionStringsAsLibpqReadsThem) {
    BW_SKIP_WITHOUT_POSTGRES();
    bwtest::PostgresServer server({.Tls = true});
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    const std::string port = std::to_string(server.Port());
    const std::string tls = "sslmode=verify-full sslrootcert=" + server.Certificate();
    const std::string tlsQuery =
        "sslmode=verify-full&sslrootcert=" + server.Certificate() + "&connect_timeout=5";
    const std::string password = bwtest::PostgresServer::PasswordOf;
    const std::string encoded = "s3cret%2Bpw";
    bwtest::TempFolder folder;
    const auto passFile = folder.Path / "pgpass";
    std::ofstream(passFile) << "localhost:" << port << ":production:line:" << password << "\n";
    std::filesystem::permissions(passFile, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    const auto serviceFile = folder.Path / "services";
    std::ofstream(serviceFile) << "[line]\nhost=localhost\nport=" << port
                               << "\ndbname=production\nuser=line\npassword=" << password
                               << "\nsslmode=verify-full\nsslrootcert=" << server.Certificate()
                               << "\n";

    struct Case {
        std::string Url;
        const char* Variable; // set to Value for the case
        std::string Value;
        const char* Where; // nullptr: refused
    };
    const Case cases[] = {
        {"postgresql://line:" + encoded + "@localhost:" + port + "/production?" + tlsQuery +
             "&application_name=station-7&target_session_attrs=any",
         nullptr, "", "postgresql://line@localhost:"},
        {"host=localhost port=" + port + " dbname=production user=line " + tls, "PGPASSWORD",
         password, "postgresql://line@localhost:"},
        {"postgres://line@localhost:" + port + "/production?" + tlsQuery, "PGPASSFILE",
         passFile.string(), "postgresql://line@localhost:"},
        {"service=line", "PGSERVICEFILE", serviceFile.string(), "postgresql://line@localhost:"},
        // A socket folder as host, several hosts of which the first is down.
        {"postgresql://burnwise@" + bwtest::PercentEncoded(server.SocketFolder()) + ":" + port +
             "/production",
         nullptr, "", "postgresql://burnwise@%2F"},
        {"postgresql://burnwise@127.0.0.1:1,127.0.0.1:" + port + "/production", nullptr, "",
         "postgresql://burnwise@127.0.0.1:"},
        // A wrong password, and the right one without TLS, are refused.
        {"postgresql://line:wrong-pw@localhost:" + port + "/production?" + tlsQuery, nullptr, "",
         nullptr},
        {"postgresql://line:" + encoded + "@127.0.0.1:" + port + "/production?sslmode=disable",
         nullptr, "", nullptr},
    };
    for (const auto& c : cases) {
        if (c.Variable) setenv(c.Variable, c.Value.c_str(), 1);
        auto store = OpenRecordStore(c.Url, error);
        if (c.Variable) unsetenv(c.Variable);
        EXPECT_EQ(bool(store), c.Where != nullptr) << c.Url << ": " << error;
        const std::string shown = store ? store->Where() : error;
        if (c.Where) {
            EXPECT_TRUE(shown.starts_with(c.Where)) << shown;
        }
        EXPECT_EQ(shown.find(password), std::string::npos) << shown;
        EXPECT_EQ(shown.find("wrong-pw"), std::string::npos) << shown;
        if (store) {
            EXPECT_TRUE(store->Reserve({"QA", 6}, 1, error)) << error;
        }
    }
}

// A device's attempt is on record before it is written, committed with the number it takes,
// and its outcome replaces it; the look-up of a number already passed comes with it.
TYPED_TEST(StoreTest, AnAttemptIsOnRecordUntilItsOutcomeReplacesIt) {
    std::string error;
    auto store = this->Open();
    ASSERT_TRUE(store);
    const SeriesKey qa{"QA", 6};
    auto attemptOf = [](std::uint64_t number, std::string time) {
        Record attempt = MakeRecord(std::move(time), "bench-1", SeriesSerial({"QA", 6}, number),
                                    Result::Interrupted);
        attempt.ImageSha256.clear();
        return attempt;
    };

    // A number held for an attempt that never came is given back with the store.
    ASSERT_EQ(store->ReserveForAttempt(qa, 1, error), 1u) << error;
    store = this->Open();
    ASSERT_EQ(store->ReserveForAttempt(qa, 1, error), 1u) << error;
    const Record first = attemptOf(1, "2026-12-09T12:01:07Z");
    const auto started = store->StartAttempt(first, error);
    ASSERT_TRUE(started) << error;
    EXPECT_FALSE(started->PassedAt);
    // Committed: a station that dies now has left both the number and the attempt behind.
    store = this->Open();
    ASSERT_EQ(store->Reserve(qa, 1, error), 2u) << error;

    struct Case {
        const char* Name;
        RecordFilter Filter;
        std::vector<Result> Listed;
    };
    auto check = [&](const char* when, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            const auto listed = store->List(c.Filter, error);
            ASSERT_TRUE(listed) << error;
            std::vector<Result> results;
            for (const Record& r : *listed)
                results.push_back(r.Outcome);
            EXPECT_EQ(results, c.Listed) << when << ": " << c.Name;
        }
    };
    check("attempted", {{"all", {}, {Result::Interrupted}},
                        {"failed", {.Outcome = Result::Fail}, {}},
                        {"interrupted", {.Outcome = Result::Interrupted}, {Result::Interrupted}}});
    EXPECT_EQ(store->List({}, error)->at(0), first) << error;

    Record passed = MakeRecord("2026-12-09T12:01:09Z", "bench-1", first.SerialNumber, Result::Pass);
    ASSERT_TRUE(store->CompleteAttempt(started->Id, passed, error)) << error;
    EXPECT_FALSE(store->CompleteAttempt(started->Id + 100, passed, error));
    check("completed", {{"all", {}, {Result::Pass}},
                        {"interrupted", {.Outcome = Result::Interrupted}, {}},
                        {"passed", {.Outcome = Result::Pass}, {Result::Pass}}});
    EXPECT_EQ(store->List({}, error)->at(0), passed) << error;

    // The same number again, at another station: the insert names the pass before it.
    Record again = attemptOf(1, "2026-12-09T13:00:00Z");
    again.Station = "bench-2";
    const auto second = store->StartAttempt(again, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->PassedAt, "2026-12-09T12:01:09Z");
    EXPECT_NE(second->Id, started->Id);

    // Verify completes a station's interrupted attempts of a serial number, and only those.
    Record verified = again;
    verified.Outcome = Result::Fail;
    verified.Reason = "checked by verify: Max Bus Power is 90, template says 100";
    verified.Station = "bench-1";
    EXPECT_EQ(store->CompleteInterrupted(verified, error), 0) << error;
    verified.Station = "bench-2";
    EXPECT_EQ(store->CompleteInterrupted(verified, error), 1) << error;
    const auto listed = store->List({.Station = "bench-2"}, error);
    ASSERT_TRUE(listed && listed->size() == 1u) << error;
    EXPECT_EQ(listed->at(0).Outcome, Result::Fail);
    EXPECT_EQ(listed->at(0).Reason, verified.Reason);
}

} // namespace
