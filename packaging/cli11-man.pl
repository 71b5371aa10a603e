#!/usr/bin/perl
# cli11-man.pl PROGRAM OUTPUT
# Turns a CLI11 program's --help-all text into a help2man include file
# (OUTPUT) whose sections take the place of help2man's own reading of
# the options, the commands and the footer:
#   [=OPTIONS]      the global options
#   [COMMANDS]      each subcommand with its description, arguments and options
#   [EXIT STATUS]   from a footer paragraph "Exit status:" (rows: code, name, meaning)
#   [=ENVIRONMENT]  from "Environment:"
#   [=EXAMPLES]     from "Examples:", verbatim
# Any other footer paragraph "Heading:" becomes a section HEADING.
#
# CLI11 lays an option out as its names and type in a column of 28
# characters after the indent, then the description; a longer head puts the
# description on the next line, further indented.
use strict;
use warnings;

my $COLUMN = 28;
my %SECTION_OF = ('OPTIONS' => '=OPTIONS', 'ENVIRONMENT' => '=ENVIRONMENT', 'EXAMPLES' => '=EXAMPLES');

sub roff {
    my ($text) = @_;
    $text =~ s/\\/\\e/g;
    $text =~ s/-/\\-/g;
    $text =~ s/^([.'])/\\&$1/;
    return $text;
}

# "-p,--port PORT (Env:X)" -> option names bold, the rest as it is.
sub option_head {
    my ($head) = @_;
    my ($names, $rest) = $head =~ /^(\S+)(.*)$/;
    my $bold = join(', ', map { '\fB' . roff($_) . '\fR' } split(/,/, $names));
    return $bold . roff($rest);
}

# "FILE TEXT REQUIRED" -> the argument's name in italics.
sub positional_head {
    my ($head) = @_;
    my ($name, $rest) = $head =~ /^(\S+)(.*)$/;
    return '\fI' . roff($name) . '\fR' . roff($rest);
}

# Splits the item lines of an options or positionals block (indent $indent)
# into [head, description] pairs.
sub items {
    my ($indent, @lines) = @_;
    my @items;
    for my $line (@lines) {
        if ($line =~ /^ {$indent}(\S.*)$/) {
            my $rest = $1;
            my ($head, $text) = ($rest, '');
            if (length($rest) > $COLUMN && substr($rest, $COLUMN - 1, 1) eq ' ') {
                $head = substr($rest, 0, $COLUMN);
                $text = substr($rest, $COLUMN);
            }
            $head =~ s/\s+$//;
            push @items, [$head, $text];
        } elsif (@items && $line =~ /^\s+(\S.*)$/) {
            $items[-1][1] .= ($items[-1][1] eq '' ? '' : ' ') . $1;
        }
    }
    return @items;
}

sub tagged {
    my ($head, $text) = @_;
    return ".TP\n$head\n" . roff($text) . "\n";
}

die "usage: cli11-man.pl PROGRAM OUTPUT\n" unless @ARGV == 2;
my ($program, $output) = @ARGV;
open(my $help, '-|', $program, '--help-all') or die "cli11-man: cannot run $program: $!\n";
my @lines = map { s/\s+$//r } <$help>;
close($help) or die "cli11-man: $program --help-all failed\n";
my $i = 0;
my %out;
my @order;
sub put { my ($section, $text) = @_; push @order, $section unless exists $out{$section}; $out{$section} .= $text; }

# Lines up to the next one that starts a paragraph of the same level.
sub block_until {
    my ($stop) = @_;
    my @block;
    while ($i < @lines && $lines[$i] !~ $stop) {
        push @block, $lines[$i++];
    }
    return @block;
}

while ($i < @lines && $lines[$i] ne 'Options:') { $i++ }
die "cli11-man: no 'Options:' in the help text\n" if $i >= @lines;
$i++;
for my $item (items(2, block_until(qr/^\S/))) {
    put($SECTION_OF{OPTIONS}, tagged(option_head($item->[0]), $item->[1]));
}

# A subcommand's block: its name, then everything indented under it.
sub command {
    my ($name, @body) = @_;
    my $text = ".SS \"" . roff($name) . "\"\n";
    my $description = '';
    while (@body && $body[0] =~ /^  (\S.*[^:])$/) {
        $description .= ($description eq '' ? '' : ' ') . $1;
        shift @body;
    }
    $text .= roff($description) . "\n" if $description ne '';
    my $kind = '';
    my @group;
    my $flush = sub {
        for my $item (items(4, @group)) {
            my $head = $kind eq 'Positionals:' ? positional_head($item->[0]) : option_head($item->[0]);
            $text .= tagged($head, $item->[1]);
        }
        @group = ();
    };
    for my $line (@body) {
        if ($line =~ /^  (\S.*:)$/) {
            $flush->();
            $kind = $1;
        } elsif ($line ne '') {
            push @group, $line;
        }
    }
    $flush->();
    return $text;
}

if ($i < @lines && $lines[$i] eq 'Subcommands:') {
    $i++;
    while ($i < @lines && $lines[$i] !~ /^\S.*:$/) {
        if ($lines[$i] =~ /^(\S.*)$/) {
            my $name = $1;
            $i++;
            put('COMMANDS', command($name, block_until(qr/^\S/)));
        } else {
            $i++;
        }
    }
}

# The footer: "Heading:" paragraphs.
while ($i < @lines) {
    my ($heading) = $lines[$i++] =~ /^(\S.*):$/ or next;
    my $name = uc $heading;
    my @body = grep { $_ ne '' } block_until(qr/^\S.*:$/);
    if ($name eq 'EXAMPLES') {
        put($SECTION_OF{$name}, ".PP\n.nf\n" . join('', map { roff(s/^  //r) . "\n" } @body) . ".fi\n");
        next;
    }
    for my $line (@body) {
        my ($tag, $text) = $line =~ /^\s+(\S+)\s+(.*)$/ or next;
        my $head = '\fB' . roff($tag) . '\fR';
        # An exit status row: code, name, meaning.
        if ($name eq 'EXIT STATUS' && $text =~ /^([a-z_]+)\s{2,}(.*)$/) {
            $head .= ' \fI' . roff($1) . '\fR';
            $text = $2;
        }
        put($SECTION_OF{$name} // $name, tagged($head, $text));
    }
}

open(my $out, '>', $output) or die "cli11-man: cannot write $output: $!\n";
for my $section (@order) {
    print $out "[$section]\n$out{$section}\n";
}
close($out) or die "cli11-man: cannot write $output: $!\n";
