-- What the session scripts share: the Dummy backend, the pattern the sessions are set to, and how
-- Kavrel's parameters are set and read in each plug-in format Ardour loads it as. The format comes
-- from KAVREL_PLUGIN_FORMAT ("VST3" or "LV2").
local kavrel = {}

kavrel.uri = "https://sarvik.audio/plugins/kavrel"

-- The first twelve parameters, in the plug-in's order: the ones a four-step pattern uses.
kavrel.ids = { "bypass", "rate", "numSteps", "depth", "attack", "release", "bpm", "sync",
               "step1", "step2", "step3", "step4" }

-- The rate KAVREL_RATE names by its index (0 "1/4" to 5 "1/32"; 1/4 when unset), four steps (open,
-- closed, half, closed), full depth, the shortest attack and release, Host sync. A VST3 host sets
-- and shows a parameter as its normalised value, an LV2 host as its plain one.
local rate = assert (tonumber (os.getenv ("KAVREL_RATE") or "0"), "KAVREL_RATE is not a number")
kavrel.setting = {
    { id = "rate",     plain = rate, normalised = rate / 5 },
    { id = "numSteps", plain = 4,   normalised = 2 / 14 }, -- 4 of 2..16
    { id = "depth",    plain = 1,   normalised = 1 },
    { id = "attack",   plain = 0.1, normalised = 0 },      -- ms, the least there is
    { id = "release",  plain = 0.1, normalised = 0 },
    { id = "sync",     plain = 0,   normalised = 0 },      -- Host
    { id = "step1",    plain = 1,   normalised = 1 },
    { id = "step2",    plain = 0,   normalised = 0 },
    { id = "step3",    plain = 0.5, normalised = 0.5 },
    { id = "step4",    plain = 0,   normalised = 0 },
}

local function indexOf (id)
    for index, known in ipairs (kavrel.ids) do
        if known == id then return index - 1 end
    end
    error ("Kavrel has no parameter " .. id)
end

--==============================================================================
-- JUCE keeps an LV2's state as one string: the byte count, a dot, then six bits a character,
-- least significant first; the bytes are a magic number, a length and the parameters' XML.
local stateDigits = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

local function decodeState (encoded)
    local count, digits = encoded:match ("^(%d+)%.(.*)$")
    assert (count, "the plug-in's state is not in the form JUCE writes")

    local bytes, bits, pending = {}, 0, 0
    for char in digits:gmatch (".") do
        local value = assert (stateDigits:find (char, 1, true), "the plug-in's state holds '" .. char .. "'") - 1
        pending = pending | (value << bits)
        bits = bits + 6
        while bits >= 8 and #bytes < tonumber (count) do
            bytes[#bytes + 1] = string.char (pending & 0xff)
            pending = pending >> 8
            bits = bits - 8
        end
    end
    return table.concat (bytes):sub (9)
end

-- Ardour keeps no copy of an LV2's patch parameters: it asks the running instance for its state,
-- as it does for a user preset, and reads the values from that.
local function lv2Parameters (processor)
    local plugin = processor:to_insert ():plugin (0)
    local label = "kavrel-session-readout"
    local preset = plugin:save_preset (label)
    assert (preset.valid, "Ardour could not take the plug-in's state")

    local file = assert (io.open ((preset.uri:gsub ("^file://", "")), "r"))
    local turtle = file:read ("a")
    file:close ()
    plugin:remove_preset (label)

    local encoded = assert (turtle:match ('StateString> "(%d+%.[^"]*)"'), "the plug-in's state has no parameters")
    local values = {}
    for id, value in decodeState (encoded):gmatch ('<PARAM id="([^"]+)" value="([^"]+)"') do
        values[id] = tonumber (value)
    end
    return values
end

local function propertyControl (processor, id)
    local controls = processor:to_automatable ()
    local name = "property-" .. kavrel.uri .. ":" .. id
    for parameter in controls:all_automatable_params ():iter () do
        local control = controls:automation_control (parameter, false)
        if not control:isnil () and control:name () == name then return control end
    end
    error ("Ardour shows no control " .. name)
end

local formats = {
    VST3 = {
        type = ARDOUR.PluginType.VST3,
        name = "Kavrel",
        missing = "Ardour does not know Kavrel: run ardour-vst3-scanner on the bundle first",
        set = function (processor, entry)
            assert (ARDOUR.LuaAPI.set_processor_param (processor, indexOf (entry.id), entry.normalised),
                    "parameter " .. entry.id .. " refused")
        end,
        values = function (processor)
            local values = {}
            for index, id in ipairs (kavrel.ids) do
                values[id] = ARDOUR.LuaAPI.get_processor_param (processor, index - 1, true)
            end
            return values
        end,
    },
    LV2 = {
        type = ARDOUR.PluginType.LV2,
        name = kavrel.uri,
        missing = "Ardour does not know Kavrel's LV2: LV2_PATH must hold the Kavrel.lv2 bundle",
        -- A plain value on a property control reaches the plug-in as a patch:Set.
        set = function (processor, entry)
            propertyControl (processor, entry.id):set_value (entry.plain, PBD.GroupControlDisposition.NoGroup)
        end,
        values = lv2Parameters,
    },
}

kavrel.formatName = os.getenv ("KAVREL_PLUGIN_FORMAT") or "VST3"
kavrel.format = assert (formats[kavrel.formatName], "no plug-in format " .. kavrel.formatName)

--==============================================================================
function kavrel.startDummyBackend (sampleRate)
    -- The Dummy backend is hidden from users; its 10x speed driver records far faster than real time.
    ARDOUR.config ():set_hide_dummy_backend (false)
    local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
    assert (backend, "Ardour has no Dummy backend")
    backend:set_driver ("10x Speed")
    backend:set_device_name ("DC -6dBFS (+.5)")
    backend:set_sample_rate (sampleRate)
    assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
end

-- The session's tempo map from KAVREL_TEMPO (quarter notes a minute, as Ardour's tempo marker
-- counts them by default) and KAVREL_METER ("6/8"): one tempo and one meter from the start.
function kavrel.setTempoAndMeter ()
    local bpm = assert (tonumber (os.getenv ("KAVREL_TEMPO") or "120"), "KAVREL_TEMPO is not a number")
    local perBar, unit = (os.getenv ("KAVREL_METER") or "4/4"):match ("^(%d+)/(%d+)$")
    assert (perBar, "KAVREL_METER is not a time signature")

    local tempo = Temporal.TempoMap.fetch_writable ()
    tempo:set_tempo (Temporal.Tempo (bpm, bpm, 4), Temporal.timepos_t (0))
    tempo:set_meter (Temporal.Meter (tonumber (perBar), tonumber (unit)), Temporal.timepos_t (0))
    Temporal.TempoMap.update (tempo)
end

-- Prints the tempo and meter the session has at its start, as "tempo BPM" and "meter N/D".
function kavrel.printTempoAndMeter ()
    local map = Temporal.TempoMap.read ()
    local meter = map:meter_at (Temporal.timepos_t (0))
    print (string.format ("tempo %.3f", map:tempo_at (Temporal.timepos_t (0)):note_types_per_minute ()))
    print (string.format ("meter %d/%d", meter:divisions_per_bar (), meter:note_value ()))
end

-- Records `seconds` of the Dummy backend's signal onto the armed track, and waits for the butler.
function kavrel.record (track, sampleRate, seconds)
    track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record (false)
    Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

    local started = os.time ()
    while Session:transport_sample () < sampleRate * seconds and os.time () - started < 60 do
        ARDOUR.LuaAPI.usleep (10000)
    end
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    while Session:transport_rolling () and os.time () - started < 70 do
        ARDOUR.LuaAPI.usleep (10000)
    end
    -- The butler writes the last of the take after the transport has stopped.
    ARDOUR.LuaAPI.usleep (500000)
    track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
end

function kavrel.newPlugin ()
    local processor = ARDOUR.LuaAPI.new_plugin (Session, kavrel.format.name, kavrel.format.type, "")
    assert (not processor:isnil (), kavrel.format.missing)
    return processor
end

function kavrel.applySetting (processor)
    for _, entry in ipairs (kavrel.setting) do
        kavrel.format.set (processor, entry)
    end
end

-- Prints "param INDEX VALUE" for each of the first twelve parameters, as the format shows them.
function kavrel.printParameters (processor)
    local values = kavrel.format.values (processor)
    for index, id in ipairs (kavrel.ids) do
        print (string.format ("param %d %.6f", index - 1, assert (values[id], "the plug-in does not report " .. id)))
    end
end

function kavrel.isKavrel (processor)
    return not processor:isnil () and processor:display_name () == "Kavrel"
end

return kavrel
