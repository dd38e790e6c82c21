-- Makes a session at 120 BPM with one stereo track through Kavrel on a known pattern, records four
-- seconds of the Dummy backend's constant test signal onto it and saves it; ardour7-export then
-- plays it back through the plug-in. Run by ardour7-lua with KAVREL_SESSION_DIR and
-- KAVREL_SESSION_NAME set; prints "param INDEX VALUE" for every value it set, as Ardour reads them.
io.stdout:setvbuf ("no")

local folder = assert (os.getenv ("KAVREL_SESSION_DIR"), "KAVREL_SESSION_DIR is not set")
local name = assert (os.getenv ("KAVREL_SESSION_NAME"), "KAVREL_SESSION_NAME is not set")
local sampleRate = 48000
local recordSeconds = 12

-- The Dummy backend is hidden from users; its 10x speed driver records far faster than real time.
ARDOUR.config ():set_hide_dummy_backend (false)
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "Ardour has no Dummy backend")
backend:set_driver ("10x Speed")
backend:set_device_name ("DC -6dBFS (+.5)")
backend:set_sample_rate (sampleRate)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")

assert (create_session (folder, name, sampleRate), "Ardour could not create the session")

local tempo = Temporal.TempoMap.fetch_writable ()
tempo:set_tempo (Temporal.Tempo (120, 120, 4), Temporal.timepos_t (0))
Temporal.TempoMap.update (tempo)

local tracks = Session:new_audio_track (2, 2, nil, 1, "Gate", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()

local kavrel = ARDOUR.LuaAPI.new_plugin (Session, "Kavrel", ARDOUR.PluginType.VST3, "")
assert (not kavrel:isnil (), "Ardour does not know Kavrel: run ardour-vst3-scanner on the bundle first")
assert (track:add_processor_by_index (kavrel, 0, nil, true) == 0, "Kavrel could not be inserted on the track")

-- Ardour shows a VST3 parameter as its normalised value. 1/4, four steps (open, closed, half,
-- closed), full depth, the shortest attack and release, Host sync.
local setting = {
    [1] = 0,          -- rate: 1/4
    [2] = 2 / 14,     -- numSteps: 4 of 2..16
    [3] = 1,          -- depth
    [4] = 0,          -- attack: 0.1 ms
    [5] = 0,          -- release: 0.1 ms
    [7] = 0,          -- sync: Host
    [8] = 1, [9] = 0, [10] = 0.5, [11] = 0,
}
for index, value in pairs (setting) do
    assert (ARDOUR.LuaAPI.set_processor_param (kavrel, index, value), "parameter " .. index .. " refused")
end
for index = 0, 11 do
    print (string.format ("param %d %.6f", index, ARDOUR.LuaAPI.get_processor_param (kavrel, index, true)))
end

track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)

local started = os.time ()
while Session:transport_sample () < sampleRate * recordSeconds and os.time () - started < 60 do
    ARDOUR.LuaAPI.usleep (10000)
end
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
while Session:transport_rolling () and os.time () - started < 70 do
    ARDOUR.LuaAPI.usleep (10000)
end
-- The butler writes the last of the take after the transport has stopped.
ARDOUR.LuaAPI.usleep (500000)
track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

local regions = 0
for region in track:playlist ():region_list ():iter () do
    regions = regions + 1
    print (string.format ("region %d %d", region:position ():samples (), region:length ():samples ()))
end
assert (regions == 1, "the take left " .. regions .. " regions on the track")
print (string.format ("range %d %d", Session:current_start_sample (), Session:current_end_sample ()))
print (string.format ("tempo %.3f", Temporal.TempoMap.read ():tempo_at (Temporal.timepos_t (0)):note_types_per_minute ()))

assert (Session:save_state ("", false, false, false, false, false) == 0, "the session could not be saved")
close_session ()
print ("saved")
