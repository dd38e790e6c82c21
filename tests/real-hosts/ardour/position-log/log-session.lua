-- Makes a session at KAVREL_TEMPO BPM in KAVREL_METER with one stereo track through the position
-- log (see position-log.c), records six seconds of the Dummy backend's signal and saves it; the
-- plug-in appends what Ardour sends it to KAVREL_POSITION_LOG, here and in ardour7-export's run of
-- the saved session. Run by log-ardour.sh.
io.stdout:setvbuf ("no")

local kavrel = dofile (debug.getinfo (1, "S").source:match ("^@(.*/)") .. "../kavrel-plugin.lua")

local folder = assert (os.getenv ("KAVREL_SESSION_DIR"), "KAVREL_SESSION_DIR is not set")
local name = assert (os.getenv ("KAVREL_SESSION_NAME"), "KAVREL_SESSION_NAME is not set")
local sampleRate = 48000

kavrel.startDummyBackend (sampleRate)
assert (create_session (folder, name, sampleRate), "Ardour could not create the session")
kavrel.setTempoAndMeter ()

local tracks = Session:new_audio_track (2, 2, nil, 1, "Log", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "urn:sarvik:kavrel-tests:position-log", ARDOUR.PluginType.LV2, "")
assert (not plugin:isnil (), "Ardour does not know the position log: LV2_PATH must hold position-log.lv2")
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "the position log could not be inserted")

kavrel.record (track, sampleRate, 6)
kavrel.printTempoAndMeter ()

assert (Session:save_state ("", false, false, false, false, false) == 0, "the session could not be saved")
close_session ()
print ("saved")
