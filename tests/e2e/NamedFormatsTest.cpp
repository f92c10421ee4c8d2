// End-to-end runs on networks in the formats that name their variables (BIF,
// Hugin NET): each table convention against the same network written in UAI,
// format recognition, the -names output, and evidence given by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "Run.h"

namespace {

// C (c0 c1); R (r0 r1 r2) given C; W (w0 w1) given C and R: every table has
// distinct rows, so any slip in an order shows in the CNF.
const char* const networkUai =
    "BAYES\n3\n2 3 2\n3\n1 0\n2 0 1\n3 0 1 2\n"
    "2 0.4 0.6\n"
    "6 0.1 0.2 0.7 0.5 0.3 0.2\n"
    "12 0.9 0.1 0.8 0.2 0.7 0.3 0.6 0.4 0.5 0.5 0.4 0.6\n";

// The order of declaration fixes the indices C = 0, R = 1, W = 2 that networkUai uses, so
// reordering these lines would change the numbering in the CNF and the map.
const char* const bifVariables =
    "network test { }\n"
    "variable C { type discrete [ 2 ] { c0, c1 }; }\n"
    "variable R { type discrete [ 3 ] { r0, r1, r2 }; }\n"
    "variable W { type discrete [ 2 ] { w0, w1 }; }\n";

// The nodes are declared in the same order as in the BIF text, for the same reason.
const char* const netNodes =
    "net { }\n"
    "node C { states = (\"c0\" \"c1\"); }\n"
    "node R { states = (\"r0\" \"r1\" \"r2\"); }\n"
    "node W { states = (\"w0\" \"w1\"); }\n";

// `file` is the name under which `text` is written for a run. `text` is a std::string because most
// entries are joined from a shared declaration block and their own tables.
struct Spelling {
  const char* name;
  const char* file;  // its name tells the extension
  std::string text;
};

// The same network in each convention the readers follow.
const std::vector<Spelling> spellings = {
    {"bif_rows_in_any_order", "net.bif",
     std::string(bifVariables) +
         "probability ( W | C, R ) {\n  (c1, r2) 0.4, 0.6;\n  (c0, r0) 0.9, 0.1;\n  (c1, r0) 0.6, 0.4;\n"
         "  (c0, r2) 0.7, 0.3;\n  (c1, r1) 0.5, 0.5;\n  (c0, r1) 0.8, 0.2;\n}\n"
         "probability ( R | C ) { (c1) 0.5, 0.3, 0.2; (c0) 0.1, 0.2, 0.7; }\n"
         "probability ( C ) { table 0.4, 0.6; }\n"},
    {"bif_table_lists_the_child_slowest", "net.bif",
     std::string(bifVariables) +
         "probability ( C ) { table 0.4 0.6; }\n"
         "probability ( R | C ) { table 0.1 0.5  0.2 0.3  0.7 0.2; }\n"
         "probability ( W | C, R ) { table 0.9 0.8 0.7 0.6 0.5 0.4  0.1 0.2 0.3 0.4 0.5 0.6; }\n"},
    {"bif_default_fills_the_rows_not_given", "net.bif",
     std::string(bifVariables) +
         "probability ( C ) { default 0.4 0.6; }\n"
         "probability ( R | C ) { default 0.1 0.2 0.7; (c1) 0.5 0.3 0.2; }\n"
         "probability ( W | C R ) { (c0 r0) 0.9 0.1; (c0 r1) 0.8 0.2; (c0 r2) 0.7 0.3; (c1 r0) 0.6 0.4;\n"
         "  (c1 r2) 0.4 0.6; default 0.5 0.5; }\n"},
    {"net_nested_data", "net.net",
     std::string(netNodes) +
         "potential (C) { data = (0.4 0.6); }\n"
         "potential (R | C) { data = ((0.1 0.2 0.7) (0.5 0.3 0.2)); }\n"
         "potential (W | C R) { data = (((0.9 0.1) (0.8 0.2) (0.7 0.3)) ((0.6 0.4) (0.5 0.5) (0.4 0.6))); }\n"},
    {"net_flat_data_potentials_first_used_last", "net.net",
     std::string(netNodes) + "potential (W | C R) { data = (0.9 0.1 0.8 0.2 0.7 0.3 0.6 0.4 0.5 0.5 0.4 0.6); }\n"
                             "potential (R | C) { data = (0.1 0.2 0.7 0.5 0.3 0.2); }\n"
                             "potential (C) { data = (0.4 0.6); }\n"},
    // A byte order mark is skipped; '#' lines are UAI comments, as aGrUM writes them.
    {"net_after_a_byte_order_mark", "net.net",
     "\xEF\xBB\xBF" + std::string(netNodes) +
         "potential (C) { data = (0.4 0.6); }\n"
         "potential (R | C) { data = (0.1 0.2 0.7 0.5 0.3 0.2); }\n"
         "potential (W | C R) { data = (0.9 0.1 0.8 0.2 0.7 0.3 0.6 0.4 0.5 0.5 0.4 0.6); }\n"},
    {"uai_after_a_byte_order_mark_with_comment_lines", "net",
     "\xEF\xBB\xBF# written by aGrUM\nBAYES\n3\n2 3 2\n# scopes\n3\n1 0\n2 0 1\n3 0 1 2\n\n  # C\n2 0.4 0.6\n"
     "6 0.1 0.2 0.7 0.5 0.3 0.2\n#W\n12 0.9 0.1 0.8 0.2 0.7 0.3 0.6 0.4 0.5 0.5 0.4 0.6\n# end\n"},
    // The content decides, not the extension.
    {"bif_named_uai", "net.uai",
     std::string(bifVariables) +
         "probability ( C ) { table 0.4 0.6; }\n"
         "probability ( R | C ) { table 0.1 0.5 0.2 0.3 0.7 0.2; }\n"
         "probability ( W | C, R ) { table 0.9 0.8 0.7 0.6 0.5 0.4 0.1 0.2 0.3 0.4 0.5 0.6; }\n"},
};

// Input, evidence and outputs share `dir`, which the caller owns so that it outlives the run. An
// empty `evidence` means that no evidence file is written and an empty path is passed on, so an
// empty evidence file cannot be tested through this helper.
TranslatorRun translateFile(const ScratchDir& dir, const std::string& file, const std::string& text,
                            const std::vector<std::string>& options, const std::string& evidence = "") {
  const std::string input = dir.write(file, text);
  return support::runTranslator(ZORBIN_BINARY, input, dir.path(), options,
                                evidence.empty() ? "" : dir.write("evidence", evidence));
}

// A failed ASSERT returns from this helper only, so a caller that loops over cases goes on to the
// next one. ASSERT also requires the void return type.
void expectSameOutputs(const TranslatorRun& actual, const TranslatorRun& expected) {
  // Both runs must succeed before any text is compared, since two failed runs could agree by
  // having no output. The command is printed so that the run can be repeated by hand.
  ASSERT_EQ(actual.run.exitStatus, 0) << actual.command << "\n" << actual.run.err;
  ASSERT_EQ(expected.run.exitStatus, 0) << expected.command << "\n" << expected.run.err;
  EXPECT_EQ(actual.cnf, expected.cnf);
  EXPECT_EQ(actual.weights, expected.weights);
  EXPECT_EQ(actual.map, expected.map);
}

TEST(NamedFormats, EveryConventionTranslatesAsTheSameNetworkInUai) {
  // The second option set changes the encoding and turns on implicit weights, so a table read in
  // the wrong order has to stay unnoticed under two quite different translations to slip through.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-e", "LOG", "-s", "min", "-implicit"}}) {
    // The UAI reference depends on the options alone, so it is computed once for each option set
    // and shared by the spellings.
    const TranslatorRun expected = translate(networkUai, options);
    for (const Spelling& spelling : spellings) {
      SCOPED_TRACE(spelling.name);
      const ScratchDir dir;
      expectSameOutputs(translateFile(dir, spelling.file, spelling.text, options), expected);
    }
  }
}

TEST(NamedFormats, InformatForcesTheFormat) {
  const ScratchDir dir;
  // Tests pick spellings[0] and spellings[1] by position. Both must remain BIF texts of this
  // network, so new entries belong after them.
  const std::string bif = dir.write("net.bif", spellings[1].text);
  // UAI content under a BIF name is read as UAI.
  const std::string uai = dir.write("uai.bif", networkUai);
  EXPECT_EQ(runZorbin({"-i", uai, "-o", "/dev/null", "-w", "/dev/null", "-v", "/dev/null"}).exitStatus, 0);
  // Forcing UAI on BIF text fails at the first word with status 4, while forcing NET below gives
  // 3. The location is on the second line of stderr; at() throws if that line is absent, which
  // fails the test instead of reading out of bounds.
  const ProcessResult asUai = runZorbin({"-i", bif, "-informat", "uai", "-o", "/dev/null"});
  EXPECT_EQ(asUai.exitStatus, 4);
  EXPECT_EQ(lines(asUai.err).at(1), "zorbin: " + bif + ":1:1");
  const ProcessResult asNet = runZorbin({"-i", bif, "-informat", "net", "-o", "/dev/null"});
  EXPECT_EQ(asNet.exitStatus, 3);
  EXPECT_EQ(lines(asNet.err).at(0), "PARSE ERROR! Unexpected 'network', expected net, node or potential");
  // The value of -informat is case-sensitive, and an unknown one is a command-line error, hence
  // status 2.
  EXPECT_EQ(runZorbin({"-i", bif, "-informat", "BIF"}).exitStatus, 2);
}

TEST(NamedFormats, NamesListEachVariableWithItsStatesInTheMapsOrder) {
  const ScratchDir dir;
  const std::string bif = dir.write("net.bif", spellings[0].text);
  const std::string uai = dir.write("net.uai", networkUai);
  // A line of the names output holds the index, the name and then the states. UAI has no names, so
  // indices take their place: "1 1 0 1 2" is variable 1, called 1, with states 0, 1 and 2.
  const struct {
    std::string input;
    const char* observation;
    const char* names;
  } cases[] = {{bif, "R=r1", "0 C c0 c1\n1 R r0 r1 r2\n2 W w0 w1\n"}, {uai, "1=1", "0 0 0 1\n1 1 0 1 2\n2 2 0 1\n"}};
  // Both cases write the same out.names, so the second run must replace the content left by the
  // first.
  for (const auto& [input, observation, expected] : cases) {
    // Pruned variables (W) keep their line, as they keep theirs in the map.
    const ProcessResult run = runZorbin({"-i", input, "-observe", observation, "-prune", "-o", "/dev/null", "-w",
                                         "/dev/null", "-v", "/dev/null", "-names", dir.file("out.names")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readFile(dir.file("out.names")), expected);
  }
  // An output that names the input or another output is refused before anything is read.
  EXPECT_EQ(runZorbin({"-i", bif, "-names", bif}).exitStatus, 2);
  // Here two outputs share a path, whereas the call above names the input as an output. Both end
  // with the command-line status 2.
  EXPECT_EQ(runZorbin({"-i", bif, "-o", dir.file("x"), "-names", dir.file("x")}).exitStatus, 2);
}

TEST(NamedFormats, EvidenceByNameIsEvidenceByIndex) {
  const std::string& bif = spellings[0].text;
  // These options go to the reference run and to each case alike; a case run without them would
  // differ from the reference in format, whatever its evidence.
  const std::vector<std::string> mcc{"-format", "mcc", "-prune"};
  // R = r2, W = w1 by index on the UAI network.
  ScratchDir reference;
  // The leading 2 counts the observations, then come the pairs of variable and value: (1, 2) and
  // (2, 1).
  const TranslatorRun expected = translateFile(reference, "net.uai", networkUai, mcc, "2 1 2 2 1");
  // `options` and `evidence` are two ways to state the same observations, and a case may use
  // either or split them between both, as file_and_observe_together does. An empty `evidence`
  // leaves the file out.
  const struct {
    const char* name;
    const char* file;
    std::string network;
    std::vector<std::string> options;
    std::string evidence;
  } cases[] = {
      {"observe", "net.bif", bif, {"-observe", "R=r2,W=w1"}, ""},
      {"observe_twice_with_the_same_state", "net.bif", bif, {"-observe", "R = r2", "-observe", "R=r2,W=w1"}, ""},
      {"named_evidence_file", "net.bif", bif, {}, "# observed\n  R = r2\n\nW=w1   # wet\n"},
      {"named_evidence_file_quoted_after_a_byte_order_mark", "net.bif", bif, {}, "\xEF\xBB\xBF\"R\" = \"r2\"\nW=w1\n"},
      {"observe_quoted", "net.bif", bif, {"-observe", " \"R\" = \"r2\" ,W=\"w1\""}, ""},
      {"index_evidence_file_on_a_named_network", "net.bif", bif, {}, "2 1 2 2 1"},
      {"file_and_observe_together", "net.bif", bif, {"-observe", "W=w1"}, "R = r2\n"},
      {"observe_by_index_on_uai", "net.uai", networkUai, {"-observe", "1=2,2=1"}, ""},
      {"named_layout_by_index_on_uai", "net.uai", networkUai, {}, "1 = 2\n2 = 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The shared options are copied first, so what a case adds does not leak into the next one.
    std::vector<std::string> options = mcc;
    options.insert(options.end(), c.options.begin(), c.options.end());
    const ScratchDir dir;
    expectSameOutputs(translateFile(dir, c.file, c.network, options, c.evidence), expected);
  }
}

TEST(NamedFormats, UnknownOrConflictingEvidenceIsRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string evidence;  // written to "evidence" and given with -evid when not empty
    // This is the whole first line of stderr. Errors from the command line end with "in -observe",
    // as they have no position in a file to report.
    const char* message;
    const char* location;  // in the evidence file, or empty
  } cases[] = {
      {"unknown_variable",
       {"-observe", "Rain=r1"},
       "",
       "PARSE ERROR! Evidence on 'Rain', which names no variable in -observe",
       ""},
      {"unknown_state",
       {"-observe", "R=r1,W=wet"},
       "",
       "PARSE ERROR! Variable 'W' has no state 'wet' (its states are 'w0', 'w1') in -observe",
       ""},
      {"variable_in_another_case",
       {"-observe", "w=w1"},
       "",
       "PARSE ERROR! Evidence on 'w', which names no variable (did you mean 'W'?) in -observe",
       ""},
      {"state_one_edit_away",
       {"-observe", "W=w1x"},
       "",
       "PARSE ERROR! Variable 'W' has no state 'w1x' (its states are 'w0', 'w1': did you mean 'w1'?) in -observe",
       ""},
      {"two_states",
       {"-observe", "R=r1,R=r2"},
       "",
       "PARSE ERROR! Evidence gives variable 'R' both the states 'r1' and 'r2' in -observe",
       ""},
      {"two_observes_disagree",
       {"-observe", "R=r1", "-observe", "W=w0,R=r2"},
       "",
       "PARSE ERROR! Evidence gives variable 'R' both the states 'r1' and 'r2' in -observe",
       ""},
      {"file_then_observe_disagree",
       {"-observe", "R=r0"},
       "R = r2\n",
       "PARSE ERROR! Evidence gives variable 'R' both the state 'r2' (in -evid) and 'r0' (in -observe)",
       ""},
      {"index_file_then_observe_disagree",
       {"-observe", "R=r0"},
       "1 1 2\n",
       "PARSE ERROR! Evidence gives variable 'R' both the state 'r2' (in -evid) and 'r0' (in -observe)",
       ""},
      {"unterminated_quote", {"-observe", "R=\"r1"}, "", "PARSE ERROR! Unterminated quoted name in -observe", ""},
      {"text_after_a_quote",
       {"-observe", "\"R\" x=r1"},
       "",
       "PARSE ERROR! Text after the quoted name \"R\" in -observe",
       ""},
      {"quote_unterminated_in_a_file", {}, "R = \"r2\nW = w1\n", "PARSE ERROR! Unterminated quoted name", "1:5"},
      {"no_name_value_pair", {"-observe", "R"}, "", "PARSE ERROR! 'R' is no NAME=STATE in -observe", ""},
      {"unknown_state_in_a_file",
       {},
       "# comment\nR = r2\nW =  soaked \n",
       "PARSE ERROR! Variable 'W' has no state 'soaked' (its states are 'w0', 'w1')",
       "3:6"},
      {"line_without_equals_in_a_file", {}, "R = r2\nW w1\n", "PARSE ERROR! Expected NAME = STATE", "2:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    const std::string input = dir.write("net.bif", spellings[0].text);
    // The outputs exist beforehand with known content, so a run that truncates or replaces one of
    // them before refusing the evidence is caught; checking for absent files would not show that
    // old results survive.
    for (const char* name : {"out.cnf", "out.map", "out.names"}) dir.write(name, "old\n");
    // No -w is given because with mcc the weights go into the CNF file, and the two options
    // together are refused.
    std::vector<std::string> arguments{"-i",      input,
                                       "-format", "mcc",
                                       "-o",      dir.file("out.cnf"),
                                       "-v",      dir.file("out.map"),
                                       "-names",  dir.file("out.names")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    if (!c.evidence.empty()) arguments.insert(arguments.end(), {"-evid", dir.write("evidence", c.evidence)});
    const ProcessResult run = runZorbin(arguments);
    EXPECT_EQ(run.exitStatus, 3);
    const std::vector<std::string> err = lines(run.err);
    // The assertion guards err[0] below, which must not be read when stderr is empty.
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0], c.message);
    if (*c.location != '\0') {
      // Columns count from 1 and point at the faulty text itself: in "W =  soaked " the state
      // begins at column 6, after both blanks, and in the unterminated `R = "r2` the quote is at
      // column 5.
      EXPECT_EQ(err.at(1), "zorbin: " + dir.file("evidence") + ":" + c.location);
    }
    for (const char* name : {"out.cnf", "out.map", "out.names"}) EXPECT_EQ(readFile(dir.file(name)), "old\n") << name;
  }
}

// A network whose names need quotes: -names writes them so that each, as
// written, reads back through -observe and the named evidence layout to the
// evidence its index gives.
TEST(NamedFormats, QuotedNamesRoundTripThroughNamesObserveAndEvidenceFiles) {
  const ScratchDir dir;
  // Two levels of escaping meet here. The file holds "Wind \"x\"" for the name Wind "x", and
  // "back\\slash" for the state back\slash. The probabilities of the single states differ, 0.2,
  // 0.3 and 0.5 for Temp and 0.29, 0.34 and 0.37 for the other variable, so evidence on a wrong
  // state changes the answer.
  const std::string bif = dir.write(
      "net.bif",
      "network \"weather\" { }\n"
      "variable Temp { type discrete [ 3 ] { \"very high\", \"low, or cold\", \"a=b\" }; }\n"
      "variable \"Wind \\\"x\\\"\" { type discrete [ 3 ] { \"\", \"#1\", \"back\\\\slash\" }; }\n"
      "probability ( Temp ) { table 0.2, 0.3, 0.5; }\n"
      "probability ( \"Wind \\\"x\\\"\" | Temp ) { (\"very high\") 0.1 0.2 0.7; (\"low, or cold\") 0.4 0.5 0.1;\n"
      "  (\"a=b\") 0.3 0.3 0.4; }\n");
  const ProcessResult written =
      runZorbin({"-i", bif, "-o", "/dev/null", "-w", "/dev/null", "-v", "/dev/null", "-names", dir.file("net.names")});
  ASSERT_EQ(written.exitStatus, 0) << written.err;
  const std::string names = readFile(dir.file("net.names"));
  // Names with a blank, comma, equals sign, hash or quote are quoted, and so is the empty name. A
  // backslash alone needs no quotes, and outside them it is written once, not doubled.
  EXPECT_EQ(names,
            "0 Temp \"very high\" \"low, or cold\" \"a=b\"\n"
            "1 \"Wind \\\"x\\\"\" \"\" \"#1\" back\\slash\n");
  // Each line as another program splits it: words apart by blanks, a quoted word whole.
  std::vector<std::vector<std::string>> words;
  for (const std::string& line : lines(names)) {
    words.emplace_back();
    for (size_t at = 0; at < line.size(); ++at) {
      size_t end = at;
      // Inside quotes a backslash moves `end` on to the escaped character, so \" does not close
      // the word. In `0 Temp "very high"` the word starts at 7 and the scan stops at the closing
      // quote at 17, past the blank at 12.
      if (line[at] == '"')
        for (++end; line[end] != '"'; ++end) end += line[end] == '\\';
      end = line.find(' ', end);
      // The quotes stay part of the word, because the words are handed back to the program exactly
      // as written.
      words.back().push_back(line.substr(at, end - at));
      // For the last word find returns npos. Without the limit the ++at of the loop would wrap it
      // to 0 and split the same line again without end.
      at = std::min(end, line.size());
    }
  }
  // The options are taken by value so that the common arguments can be put in front. Each call
  // overwrites the same answer file and returns its text. The check is an EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  const auto probability = [&](std::vector<std::string> options) {
    options.insert(options.begin(), {"-i", bif, "-query", "pr", "-o", dir.file("pr")});
    const ProcessResult run = runZorbin(options);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return readFile(dir.file("pr"));
  };
  // The loops and words[1][1] further down rely on there being one line for each of the two
  // variables.
  ASSERT_EQ(words.size(), 2u);
  // Words 0 and 1 are the index and the name, so states start at word 2 and the state index is
  // `state - 2`. For "#1", word 3 of the second line, the index evidence is "1 1 1".
  for (size_t variable = 0; variable < words.size(); ++variable)
    for (size_t state = 2; state < words[variable].size(); ++state) {
      const std::string& name = words[variable][1];
      SCOPED_TRACE(name + "=" + words[variable][state]);
      const std::string expected = probability(
          {"-evid", dir.write("index.evid", "1 " + std::to_string(variable) + " " + std::to_string(state - 2))});
      EXPECT_EQ(probability({"-observe", name + "=" + words[variable][state]}), expected);
      // The trailing comment checks that a hash outside quotes ends the entry while the one inside
      // "#1" belongs to the name.
      EXPECT_EQ(probability({"-evid", dir.write("named.evid", name + " = " + words[variable][state] + " # by name\n")}),
                expected);
    }
  // -query mar: takes a quoted name too.
  const ProcessResult marginal = runZorbin({"-q", "-i", bif, "-query", "mar:" + words[1][1]});
  ASSERT_EQ(marginal.exitStatus, 0) << marginal.err;
  // The name is given in quotes but reported without them, with its inner quotes unescaped.
  EXPECT_NE(marginal.out.find("P(Wind \"x\" | evidence): "), std::string::npos) << marginal.out;
}

// aGrUM's test files that end with a table of too few values.
TEST(NamedFormats, SharedBifFilesWithATableTooShortAreRefused) {
  const std::string dir = std::string(ZORBIN_NETWORKS_DIR) + "/formats/agrum/bif/";
  // The networks are looked up at run time, and the test is skipped rather than failed where the
  // directory does not exist.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  for (const char* file : {"BIFReader_file3.bif", "BIFReader_file4.bif", "BIFReader_file5.bif"}) {
    SCOPED_TRACE(file);
    const ProcessResult run = runZorbin({"-i", dir + file, "-o", "/dev/null", "-w", "/dev/null", "-v", "/dev/null"});
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{"PARSE ERROR! The table of 'n6' needs 12 entries, 10 given",
                                                        "zorbin: " + dir + file + ":58:3"}));
  }
}

}  // namespace
