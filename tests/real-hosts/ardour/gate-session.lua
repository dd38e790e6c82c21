-- Makes a session at KAVREL_TEMPO BPM in KAVREL_METER with one stereo track through Kavrel (in the format
-- KAVREL_PLUGIN_FORMAT names) on a known pattern, records twelve seconds of the Dummy backend's
-- constant test signal onto it and saves it; ardour7-export then plays it back through the
-- plug-in. Run by ardour7-lua with KAVREL_SESSION_DIR and KAVREL_SESSION_NAME set; prints
-- "param INDEX VALUE" for the plug-in's first twelve parameters, as Ardour reads them.
io.stdout:setvbuf ("no")

local kavrel = dofile (debug.getinfo (1, "S").source:match ("^@(.*/)") .. "kavrel-plugin.lua")

local folder = assert (os.getenv ("KAVREL_SESSION_DIR"), "KAVREL_SESSION_DIR is not set")
local name = assert (os.getenv ("KAVREL_SESSION_NAME"), "KAVREL_SESSION_NAME is not set")
local sampleRate = 48000
local recordSeconds = 12

kavrel.startDummyBackend (sampleRate)
assert (create_session (folder, name, sampleRate), "Ardour could not create the session")

kavrel.setTempoAndMeter ()

local tracks = Session:new_audio_track (2, 2, nil, 1, "Gate", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()

local plugin = kavrel.newPlugin ()
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "Kavrel could not be inserted on the track")
kavrel.applySetting (plugin)

kavrel.record (track, sampleRate, recordSeconds)

-- Now and then the capture also leaves an empty region where the take ended, which plays nothing,
-- or lists the take twice at the same place and length, where the upper one plays: either way the
-- track plays one take.
local takes = 0
local seen = {}
for region in track:playlist ():region_list ():iter () do
    local place = string.format ("%d %d", region:position ():samples (), region:length ():samples ())
    print ("region " .. place)
    if region:length ():samples () > 0 and not seen[place] then
        seen[place] = true
        takes = takes + 1
    end
end
assert (takes == 1, "the take left " .. takes .. " regions holding audio in different places on the track")
print (string.format ("range %d %d", Session:current_start_sample (), Session:current_end_sample ()))
kavrel.printTempoAndMeter ()
kavrel.printParameters (plugin)

assert (Session:save_state ("", false, false, false, false, false) == 0, "the session could not be saved")
close_session ()
print ("saved")
