// The capability and settings file, written from the operation table as
// the analyser's start binds it, into a fresh root's RAM disk.
#include <cstdio>
#include <filesystem>
#include <regex>

#include "device/device_xml.h"
#include "remote/scpi/scpi_context.h"
#include "tests/device_model/model_fixture.h"
#include "tests/support/temp_root.h"

namespace {

using Calls = std::vector<std::string>;

constexpr const char* FILE_PATH = "/media/ram/HW_options_configuration.xml";

struct CapabilityFile : WithSuiteRoot<Settled> {
    ScpiParserContext context{};
    ScpiParserContext* parserBefore = nullptr;

    void SetUp() override
    {
        Settled::SetUp();
        Device_registerMandatoryFunctions();
        context.device = d;
        parserBefore = parser;
        parser = &context;
        std::remove(root.at(FILE_PATH).c_str());
    }
    void TearDown() override
    {
        parser = parserBefore;
        Settled::TearDown();
    }
    // The file written, its line breaks (the library wraps long lines) as
    // spaces.
    std::string written()
    {
        EXPECT_EQ(writeXMLFile(), 1);
        std::string text = root.read(FILE_PATH);
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        return text;
    }
};

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Each element with its attribute count, in the file's order.
std::vector<std::pair<std::string, int>> elementsOf(const std::string& text)
{
    std::vector<std::pair<std::string, int>> out;
    const std::regex element("<([A-Za-z_]+)((?:\\s+[A-Za-z_-]+=\"[^\"]*\")*)\\s*/?>");
    const std::regex attribute("[A-Za-z_-]+=\"[^\"]*\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string attributes = (*it)[2];
        out.emplace_back((*it)[1], int(std::distance(
                                       std::sregex_iterator(attributes.begin(), attributes.end(), attribute),
                                       std::sregex_iterator())));
    }
    return out;
}

TEST_F(CapabilityFile, TheAnalysersFileAsTheStartBindsIt)
{
    const int unbound = Device_unregisteredFunctionCalls;
    const std::string text = written();
    EXPECT_EQ(Device_unregisteredFunctionCalls, unbound);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><configuration>", 0), 0u) << text;
    const std::vector<std::pair<std::string, int>> expected = {
        {"configuration", 0},
        {"general", 1},
        {"channel_settings", 6},
        {"AVIO", 4},
        {"frequency_settings", 6},
        {"power_settings", 14},
        {"sweep_settings", 12},
        {"list_settings", 5},
        {"pulse_modulation_settings", 15},
        {"trigger_settings", 23},
        {"chirp_settings", 20},
        {"frequency_modulation_settings", 19},
        {"phase_modulation_settings", 17},
        {"frequency_reference_settings", 27},
        {"amplitude_modulation_settings", 14},
        {"low_frequency_output_settings", 16},
    };
    EXPECT_EQ(elementsOf(text), expected) << text;
    for (const char* part : {
             "<general variant=\"generator\" />",
             "num_channels_supported=\"1\" channel_selected=\"1\" rf_enabled=\"0\"",
             "max=\"26500000000.00000000000000000000\" min=\"900000.00000000000000000000\" start_frequency=\"\"",
             "frequency_step=\"\" cw_trigger_enabled=\"0\"",
             "internal_reference_supported=\"1\"",
             "internal_reference=\"1\"",
             "chirp_period=\"\"",
         })
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    const size_t reference = text.find("<frequency_reference_settings");
    ASSERT_NE(reference, std::string::npos);
    const std::string group = text.substr(reference, text.find("/>", reference) - reference);
    EXPECT_TRUE(has(group, " source_internal=\"1\"")) << group;
    EXPECT_TRUE(has(group, " supported=\"1\"")) << group;
    EXPECT_FALSE(has(text, "fcp_settings"));

    Device_enableRf(d);
    EXPECT_TRUE(has(written(), "channel_selected=\"1\" rf_enabled=\"1\""));
}

// The element that exists only when bound, the attribute left out when
// its operation is unbound.
TEST_F(CapabilityFile, OptionalElementAndAttribute)
{
    fake_bind(Device_isFcpFreqCtrlEnabled);
    std::string text = written();
    EXPECT_TRUE(has(text, "<fcp_settings supported=\"1\" /></configuration>")) << text;
    EXPECT_EQ(elementsOf(text).size(), 17u);

    Device_getDefaultSourceIndex = nullptr;
    text = written();
    EXPECT_FALSE(has(text, "channel_selected")) << text;
    EXPECT_TRUE(has(text, "num_channels_supported=\"1\" rf_enabled=\"0\"")) << text;
}

// Values as their kinds print them; a huge double whole; the chirp
// periods' "0.0" for a null pointer; a null pointer elsewhere empty.
TEST_F(CapabilityFile, ValuesInTheirKindsText)
{
    static ZrFrequency gigahertz{1'000'000'000, 0};
    static ZrTime millisecond = 1e-3;
    static ZrPower minus10 = -10.0f;
    fake_bind(Device_getFrequencyStart, &gigahertz);
    fake_bind(Device_getDwellTime, &millisecond);
    fake_bind(Device_getPowerStart, &minus10);
    fake_bind(Device_getFmDeviation, 1e300);
    fake_bind(Device_getSweepCount, 4'294'967'295u);
    fake_bind(Device_getChirpPeriod, static_cast<ZrTime*>(nullptr));
    fake_bind(Device_getChirpTime, static_cast<ZrTime*>(nullptr));
    fake_bind(Device_isChirpModeManual, 1);
    fake_bind(Device_getPower, &minus10);
    fake_takeCalls();
    const std::string text = written();
    char huge[400];
    snprintf(huge, sizeof huge, "%.9lf", 1e300);
    for (const std::string& part : {
             std::string("start_frequency=\"1000000000.00000000000000000000\""),
             std::string("dwell_time=\"1.000000E-03\""),
             std::string("start=\"-10.000000\""),
             std::string(" deviation=\"") + huge + "\"",
             std::string("sweep_count=\"4294967295\""),
             std::string("chirp_time=\"\""),
             std::string("chirp_period=\"0.0\""),
             std::string("chirp_period_supported=\"1\""),
             std::string("chirp_count_max=\"\" chirp_period=\"0.0\""),
             std::string("supported=\"1\" enabled=\"1\" direction_up=\"0\""),
         })
        EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    // Each bound operation once per attribute that reads it.
    EXPECT_EQ(model_callsOf(fake_takeCalls(), "Device_"),
              (Calls{"Device_getFrequencyStart()", "Device_getPower()", "Device_getPowerStart()",
                     "Device_getSweepCount()", "Device_getDwellTime()", "Device_getChirpTime()",
                     "Device_getChirpPeriod()", "Device_isChirpModeManual()", "Device_getFmDeviation()"}));
}

// Combined attributes: all of AVIO's three, both of vref and of the
// system clock's pair, the chirp mode asked automatic first.
TEST_F(CapabilityFile, CombinedAttributes)
{
    fake_bind(Device_isIlsGsModulationEnabled);
    fake_bind(Device_isIlsLocModulationEnabled);
    fake_bind(Device_isReferenceOutputEnabled, 1);
    fake_bind(Device_isReferenceSourceExternalSysClock);
    std::string text = written();
    EXPECT_TRUE(has(text, "<AVIO supported=\"0\"")) << text;
    EXPECT_TRUE(has(text, "vref_supported=\"0\"")) << text;
    EXPECT_TRUE(has(text, "clk_in_out_supported=\"0\"")) << text;
    EXPECT_TRUE(has(text, "external_reference=\"1\"")) << text;

    fake_bind(Device_isVorModulationEnabled);
    fake_bind(Device_isReferenceSourceExternalVariable);
    fake_bind(Device_enableSysClockOutput);
    fake_bind(Device_isChirpModeAuto, 0);
    fake_bind(Device_isChirpModeManual, 0);
    text = written();
    EXPECT_TRUE(has(text, "<AVIO supported=\"1\"")) << text;
    EXPECT_TRUE(has(text, "vref_supported=\"1\"")) << text;
    EXPECT_TRUE(has(text, "clk_in_out_supported=\"1\"")) << text;
    EXPECT_TRUE(has(text, "chirp_period_supported=\"0\" supported=\"1\" enabled=\"0\"")) << text;
}

TEST_F(CapabilityFile, AFileThatCannotBeCreatedGivesZero)
{
    const std::string folder = root.at("/media/ram");
    std::filesystem::rename(folder, folder + ".away");
    EXPECT_EQ(writeXMLFile(), 0);
    std::filesystem::rename(folder + ".away", folder);
    EXPECT_FALSE(root.exists(FILE_PATH));
    EXPECT_EQ(writeXMLFile(), 1);
}

}  // namespace
