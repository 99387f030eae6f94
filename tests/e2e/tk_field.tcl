# A Tk entry for the dictation walk: it holds the text given (base64), with the caret at its end,
# and says "ready" once it has the keyboard focus. On standard input, "value" answers
# "value <base64 of the entry's text>"; "quit" (or the end of the input) ends it.
#
#   wish tk_field.tcl <base64 text>
wm title . "Tk field"
wm geometry . 460x70+60+420
entry .e -width 40
pack .e -fill x -padx 10 -pady 20
.e insert 0 [encoding convertfrom utf-8 [binary decode base64 [lindex $argv 0]]]
.e icursor end
focus .e
set told 0
bind .e <FocusIn> {
    if {!$told} {
        set told 1
        puts ready
        flush stdout
    }
}
proc answer {} {
    if {[gets stdin line] < 0} {
        if {[eof stdin]} exit
        return
    }
    switch -- $line {
        value {puts "value [binary encode base64 [encoding convertto utf-8 [.e get]]]"}
        quit exit
        default {puts "unknown $line"}
    }
    flush stdout
}
fconfigure stdin -blocking 0
fileevent stdin readable answer
