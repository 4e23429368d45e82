// The batch tool's command line.
#include "app/bake/bake_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how command line arguments turn into bake options, what message each refusal gives, and
// which output files a set of options asks for. Most tests hand a list of arguments to Parse,
// which runs ParseBakeOptions on fresh options and returns the result, the options and the error
// text together, so no state passes from one call to the next. RequestedOutputs is tested apart
// from the parser, on options filled in by hand. Messages are compared as whole strings, so a
// change of wording in the parser needs the same change here.
struct Parsed {
    ParseResult result;
    BakeOptions options;
    std::string error;
};

Parsed Parse(std::vector<const char*> args) {
    // The program name goes in first, as in a real argv, so the tests list only what a user types
    // after it. Unlike main's argv, the array has no null pointer after the last argument: the
    // parser has to stop at the count.
    args.insert(args.begin(), "radiance-bake");
    Parsed parsed;
    parsed.result = ParseBakeOptions((int)args.size(), args.data(), &parsed.options, &parsed.error);
    return parsed;
}

TEST(BakeOptions, DefaultsWithoutArguments) {
    const Parsed parsed = Parse({});
    ASSERT_EQ(parsed.result, ParseResult::Run);
    EXPECT_EQ(parsed.options.modelFile, "map.x");
    EXPECT_EQ(parsed.options.effectFile, "hlsl.fx");
    EXPECT_EQ(parsed.options.outFile, "radiance.png");
    EXPECT_EQ(parsed.options.floatPrefix, "");
    EXPECT_FALSE(parsed.options.force);
    EXPECT_FALSE(parsed.options.quiet);
    // The command line refuses 0 workers, so 0 can only mean that the option was not given.
    EXPECT_EQ(parsed.options.threads, 0);
    // Also outside what the option accepts (0 to 99), which keeps "not given" apart from a request
    // for set 0.
    EXPECT_EQ(parsed.options.uvSet, -1);
    EXPECT_EQ(parsed.options.padding, 4);
    EXPECT_EQ(parsed.options.maskFile, "");
    EXPECT_EQ(parsed.options.exrFile, "");
    EXPECT_FALSE(parsed.options.png16);
}

TEST(BakeOptions, EveryOptionInBothSpellings) {
    // Both spellings must fill the same fields. The two flags are written alike in each list
    // because they take no value.
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "--name=value" : "--name value");
        const Parsed parsed = joined
                                  ? Parse({"--model=m.x", "--effect=e.fx", "--out=o.png",
                                           "--float-out=maps/p", "--force", "--quiet"})
                                  : Parse({"--model", "m.x", "--effect", "e.fx", "--out", "o.png",
                                           "--float-out", "maps/p", "--force", "--quiet"});
        ASSERT_EQ(parsed.result, ParseResult::Run) << parsed.error;
        EXPECT_EQ(parsed.options.modelFile, "m.x");
        EXPECT_EQ(parsed.options.effectFile, "e.fx");
        EXPECT_EQ(parsed.options.outFile, "o.png");
        EXPECT_EQ(parsed.options.floatPrefix, "maps/p");
        EXPECT_TRUE(parsed.options.force);
        EXPECT_TRUE(parsed.options.quiet);
    }
}

TEST(BakeOptions, TheModelAndOutputOptions) {
    const Parsed parsed =
        Parse({"--uv-set", "1", "--padding=0", "--mask", "m.png", "--exr=e.exr", "--png16"});
    ASSERT_EQ(parsed.result, ParseResult::Run) << parsed.error;
    EXPECT_EQ(parsed.options.uvSet, 1);
    EXPECT_EQ(parsed.options.padding, 0);
    EXPECT_EQ(parsed.options.maskFile, "m.png");
    EXPECT_EQ(parsed.options.exrFile, "e.exr");
    EXPECT_TRUE(parsed.options.png16);
    // 256 is the largest padding accepted; 257 is among the refusals further down.
    EXPECT_EQ(Parse({"--padding", "256"}).options.padding, 256);
}

TEST(BakeOptions, ValueMayLookLikeAnOptionAndLastRepeatWins) {
    // An option that needs a value takes the next argument whatever it looks like, so
    // "--weird.png" becomes the file name and is not reported as an unknown option.
    const Parsed parsed = Parse({"--out", "--weird.png", "--model", "a.x", "--model", "b.x"});
    ASSERT_EQ(parsed.result, ParseResult::Run) << parsed.error;
    EXPECT_EQ(parsed.options.outFile, "--weird.png");
    EXPECT_EQ(parsed.options.modelFile, "b.x");
}

TEST(BakeOptions, ThreadsTakesAWholeNumberOfWorkers) {
    EXPECT_EQ(Parse({"--threads", "1"}).options.threads, 1);
    EXPECT_EQ(Parse({"--threads=15"}).options.threads, 15);
    EXPECT_EQ(Parse({"--threads", "256"}).options.threads, 256);
    EXPECT_EQ(Parse({"--threads", "3", "--threads", "2"}).options.threads, 2);
    // 0 and 257 sit just outside the range. "+2", " 2" and "2.5" are texts that strtol would read
    // as 2, at least in part, so they hold the parser to plain digits with nothing before or
    // after.
    for (const char* value : {"0", "257", "1000", "-2", "+2", "2.5", "two", " 2", "99999"}) {
        const Parsed parsed = Parse({"--threads", value});
        EXPECT_EQ(parsed.result, ParseResult::Error) << value;
        EXPECT_EQ(parsed.error, std::string("option '--threads' needs a whole number from 1 to "
                                            "256, not '") +
                                    value + "'");
    }
    // A missing value and an empty one get different messages, and neither is the range message
    // above.
    EXPECT_EQ(Parse({"--threads"}).error, "option '--threads' needs a number of workers");
    EXPECT_EQ(Parse({"--threads="}).error,
              "option '--threads' needs a number of workers, not an empty text");
}

TEST(BakeOptions, HelpWins) {
    EXPECT_EQ(Parse({"--help"}).result, ParseResult::Help);
    EXPECT_EQ(Parse({"-h"}).result, ParseResult::Help);
    // Help is the result even with an unknown option after it, which would be an error on its own.
    EXPECT_EQ(Parse({"--force", "--help", "--bogus"}).result, ParseResult::Help);
}

TEST(BakeOptions, WrongArgumentsNameTheProblem) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    // "--outfile=a.png" shows that names must match in full, since "--out" is only its beginning,
    // and that the message quotes the whole argument. The clash check covers derived names too:
    // the prefix "m" yields "m-normal.pfm", the same file that "--out" names. "99999999999" is too
    // large for a 32-bit int and must still be refused with its own digits in the message.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--outfile=a.png"}, "unknown option '--outfile=a.png'"},
        {{"map.x"}, "unexpected argument 'map.x'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--out"}, "option '--out' needs a file name"},
        {{"--model", "m.x", "--float-out"}, "option '--float-out' needs a file name prefix"},
        {{"--effect="}, "option '--effect' needs a file name, not an empty text"},
        {{"--out", ""}, "option '--out' needs a file name, not an empty text"},
        {{"--force=yes"}, "option '--force' takes no value"},
        {{"--quiet=1"}, "option '--quiet' takes no value"},
        {{"--out", "m-normal.pfm", "--float-out", "m"}, "'m-normal.pfm' is named for two outputs"},
        {{"--out", "a.png", "--mask", "a.png"}, "'a.png' is named for two outputs"},
        {{"--png16=1"}, "option '--png16' takes no value"},
        {{"--uv-set", "one"}, "option '--uv-set' needs a whole number from 0 to 99, not 'one'"},
        {{"--uv-set=-1"}, "option '--uv-set' needs a whole number from 0 to 99, not '-1'"},
        {{"--padding", "257"}, "option '--padding' needs a whole number from 0 to 256, not '257'"},
        {{"--padding", "4.5"}, "option '--padding' needs a whole number from 0 to 256, not '4.5'"},
        {{"--padding", "99999999999"},
         "option '--padding' needs a whole number from 0 to 256, not '99999999999'"},
        {{"--exr"}, "option '--exr' needs a file name"},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse(c.args);
        EXPECT_EQ(parsed.result, ParseResult::Error) << c.message;
        EXPECT_EQ(parsed.error, c.message);
    }
}

TEST(BakeOptions, RequestedOutputs) {
    // The same options gain fields in three stages, and outputs already asked for keep their
    // index: the picture at 0, the three float maps at 1 to 3, then the mask and the EXR file.
    BakeOptions options;
    options.outFile = "lit.png";
    std::vector<OutputFile> outputs = RequestedOutputs(options);
    // The size is asserted, not just expected, so that a short list ends the test before the
    // indexing below reads past its end.
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].kind, OutputKind::DisplayPng);
    EXPECT_EQ(outputs[0].path, "lit.png");

    options.floatPrefix = "out/bake";
    outputs = RequestedOutputs(options);
    ASSERT_EQ(outputs.size(), 4u);
    EXPECT_EQ(outputs[1].kind, OutputKind::PositionPfm);
    EXPECT_EQ(outputs[1].path, "out/bake-position.pfm");
    EXPECT_EQ(outputs[2].kind, OutputKind::NormalPfm);
    EXPECT_EQ(outputs[2].path, "out/bake-normal.pfm");
    EXPECT_EQ(outputs[3].kind, OutputKind::RadiancePfm);
    EXPECT_EQ(outputs[3].path, "out/bake-radiance.pfm");
    // Coverage goes into the picture's alpha unless a mask takes it.
    EXPECT_TRUE(outputs[0].alpha);
    EXPECT_FALSE(outputs[0].sixteenBit);

    options.maskFile = "mask.png";
    options.exrFile = "maps.exr";
    options.png16 = true;
    outputs = RequestedOutputs(options);
    ASSERT_EQ(outputs.size(), 6u);
    EXPECT_FALSE(outputs[0].alpha);
    EXPECT_TRUE(outputs[0].sixteenBit);
    EXPECT_EQ(outputs[4].kind, OutputKind::MaskPng);
    EXPECT_EQ(outputs[4].path, "mask.png");
    EXPECT_EQ(outputs[5].kind, OutputKind::MapsExr);
    EXPECT_EQ(outputs[5].path, "maps.exr");
}

TEST(BakeOptions, UsageNamesEveryOption) {
    const std::string usage = BakeUsage();
    // The list is kept by hand: a new option is checked against the usage text only once it is
    // added here.
    for (const char* option :
         {"--model", "--effect", "--uv-set", "--out", "--png16", "--mask", "--exr", "--float-out",
          "--padding", "--threads", "--force", "--quiet", "--help"}) {
        EXPECT_THAT(usage, testing::HasSubstr(option));
    }
    EXPECT_EQ(usage.back(), '\n');
}

} // namespace
