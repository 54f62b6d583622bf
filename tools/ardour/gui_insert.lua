ardour {
	["type"] = "SessionInit",
	name = "ZARN Insert",
	description = [[For scripts/prove-ardour --gui: a MIDI track with ZARN (PROOF_KIND, PROOF_URI) as its instrument, inserted in Ardour's window, where its plug-in setup dialog is offered, and the demo phrase player before it.]]
}

function factory () return function ()
	local kind, uri = os.getenv ("PROOF_KIND"), os.getenv ("PROOF_URI")
	local info = ARDOUR.LuaAPI.new_plugin_info (uri, kind == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3)
	local audio, midi = ARDOUR.DataType ("audio"), ARDOUR.DataType ("midi")
	-- Returns once the "Plugin Setup" dialog is answered; a fan-out then follows in the window's loop.
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (audio, 2),
		ARDOUR.config ():get_strict_io (), info, nil, nil, 1, "ZARN", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, false, false)
	tracks:front ():add_processor_by_index (ARDOUR.LuaAPI.new_luaproc (Session, "ZARN Demo Phrase"), 0, nil, true)
end end
