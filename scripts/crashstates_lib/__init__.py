"""The crash-state explorer's parts (scripts/crashstates runs them): base (deadlines, the
explorer's own exceptions, small helpers), screen (pictures and X input), programs (a program of
the suite in a tree of its own), setfiles (a set's file names and contents), records (what a
recording, its layer file and its track hold), writers (the programs that write a set, driven as
a user drives them), tracer (vx_killat's log and the kill points), power (the states a power loss
may leave), judge (a reader's words against the files), worker (a kill point's states read by
every reader) and table (the coordinator and what it prints)."""
