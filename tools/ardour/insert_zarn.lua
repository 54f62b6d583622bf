-- Run by ardour7-lua (scripts/prove-ardour sets the environment): makes a session with one MIDI track,
-- inserts ZARN as the track's instrument the way Ardour's "Add Track" does (new_midi_track with an
-- instrument, strict I/O as Ardour's default), puts the demo phrase player before it, prints what Ardour
-- set up and saves the project. Run again with PROOF_PHASE=render, it reopens the project (which restores
-- ZARN's state) and exports the master bus.
local function env (name)
	local v = os.getenv (name)
	if v == nil or v == "" then error ("prove-ardour: " .. name .. " is not set") end
	return v
end

local dir, kind, uri = env ("PROOF_SESSION"), env ("PROOF_KIND"), env ("PROOF_URI")
local frames, rate = tonumber (env ("PROOF_FRAMES")), tonumber (env ("PROOF_RATE"))
local ptype = kind == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3


if env ("PROOF_PHASE") == "render" then
	-- A new instance plays no kick until a project is restored (its state names the built-in kick):
	-- this second run reopens the project, as a user does, and renders it.
	assert (load_session (dir, "proof"), "cannot reopen the session")
	local export = Session:simple_export ()
	assert (export:set_preset ("a7d5a8b5-1cbe-4bd8-9c6f-3c4cb1d4f28e"), "the float WAV export preset is missing")
	export:set_folder (env ("PROOF_OUT"))
	export:set_name (kind)
	export:set_range (0, frames)
	assert (export:run_export (), "the export failed")
	close_session ()
	return
end

assert (create_session (dir, "proof", rate), "cannot create the session")

local info = ARDOUR.LuaAPI.new_plugin_info (uri, ptype)
assert (not info:isnil (), "Ardour does not know " .. kind .. " " .. uri)

local audio, midi = ARDOUR.DataType ("audio"), ARDOUR.DataType ("midi")
local tracks = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (audio, 2), true,
	info, nil, nil, 1, "ZARN", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false, false)
assert (tracks:size () == 1, "no track")
local track = tracks:front ()

local player = ARDOUR.LuaAPI.new_luaproc (Session, "ZARN Demo Phrase")
assert (not player:isnil (), "the phrase player script is not installed")
assert (track:add_processor_by_index (player, 0, nil, true) == 0, "cannot add the phrase player")

local pi = track:the_instrument ():to_plugininsert ()
assert (not pi:isnil (), "the track has no instrument")
local plugin = pi:plugin (0)

print (string.format ("setup %s: plug-in '%s', %d audio outputs described, %d configured (%d instance%s), strict I/O %s",
	kind, plugin:name (), plugin:get_info ().n_outputs:n_audio (), pi:output_streams ():n_audio (),
	pi:get_count (), pi:get_count () == 1 and "" or "s", tostring (pi:strict_io_configured ())))
local map = pi:output_map (0)
for i = 0, plugin:get_info ().n_outputs:n_audio () - 1 do
	local d = plugin:describe_io_port (audio, false, i)
	local to = map:get (audio, i)
	print (string.format ("output %s %d '%s': group '%s' channel %d -> %s", kind, i, d.name, d.group_name,
		d.group_channel, to < 1000 and ("track channel " .. to) or "not connected"))
end

-- Ardour connects new tracks in a thread of its own: give it a moment before reading connections.
sleep (2)
local engine, sinks = Session:engine (), {}
local _, own = engine:get_ports (audio, ARDOUR.PortList ())
for port in own[2]:iter () do
	if port:receives_input () then sinks[#sinks + 1] = port:name () end
end
local _, hw = engine:get_backend_ports ("", audio, ARDOUR.PortFlags.IsInput, C.StringVector ())
for name in hw[4]:iter () do
	if name:find ("^system:") then sinks[#sinks + 1] = name end
end
for r in Session:get_routes ():iter () do
	if not r:is_monitor () and not r:is_auditioner () then
		local io = r:output ()
		print (string.format ("route %s '%s': %d audio outputs", kind, r:name (), io:n_ports ():n_audio ()))
		for i = 0, io:n_ports ():n_audio () - 1 do
			local port, to = io:audio (i), {}
			for _, other in ipairs (sinks) do
				if port:connected_to (other) then to[#to + 1] = other end
			end
			print ("  " .. port:name () .. " -> " .. (#to > 0 and table.concat (to, ", ") or "nothing"))
		end
	end
end

Session:save_state ("", false, false, false, false, false)

close_session ()
