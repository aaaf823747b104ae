<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Help</name>
    <message>
        <source>The user guide is missing from this build.</source>
        <translation>Das Benutzerhandbuch fehlt in diesem Build.</translation>
    </message>
</context>
<context>
    <name>Meters</name>
    <message>
        <source>Left and right</source>
        <translation>Links und rechts</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>left %1%, right %2%</source>
        <translation>links %1 %, rechts %2 %</translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1 %</translation>
    </message>
</context>
<context>
    <name>Reports</name>
    <message>
        <source>Wrong File Format</source>
        <translation>Falsches Dateiformat</translation>
    </message>
    <message>
        <source>Missing Font</source>
        <translation>Schriftart fehlt</translation>
    </message>
    <message>
        <source>Export Play List</source>
        <translation>Wiedergabeliste exportieren</translation>
    </message>
    <message>
        <source>Import Play List</source>
        <translation>Wiedergabeliste importieren</translation>
    </message>
    <message>
        <source>You must install the Digit font inorder to use the Orbisonic.</source>
        <translation>Installieren Sie die Schriftart Digit, um Orbisonic zu verwenden.</translation>
    </message>
    <message>
        <source>The application's visual mode will not be optimized.</source>
        <translation>Die Anzeige des Programms wird nicht optimal sein.</translation>
    </message>
    <message>
        <source>%1 already running</source>
        <translation>%1 läuft bereits</translation>
    </message>
    <message>
        <source>The help program "%1" could not be started.</source>
        <translation>Das Hilfeprogramm „%1“ konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>Datei auswählen</translation>
    </message>
    <message>
        <source>The correct cd is not in the drive</source>
        <translation>Die richtige CD liegt nicht im Laufwerk</translation>
    </message>
    <message>
        <source>Error to read file</source>
        <translation>Fehler beim Lesen der Datei</translation>
    </message>
    <message>
        <source>No CD drive was found. Put a disc in a drive, or name a drive or a disc image (.cue) in ORBISONIC_CD_DEVICE.</source>
        <translation>Es wurde kein CD-Laufwerk gefunden. Legen Sie eine CD in ein Laufwerk ein oder nennen Sie ein Laufwerk oder ein CD-Abbild (.cue) in ORBISONIC_CD_DEVICE.</translation>
    </message>
    <message>
        <source>The play list could not be saved to %1:</source>
        <translation>Die Wiedergabeliste konnte nicht unter %1 gespeichert werden:</translation>
    </message>
    <message>
        <source>The play list %1 could not be read:</source>
        <translation>Die Wiedergabeliste %1 konnte nicht gelesen werden:</translation>
    </message>
    <message>
        <source>The file format does not match system requirements Audio sample Size must be 16 bit or biger</source>
        <translation>Das Dateiformat erfüllt nicht die Anforderungen: Die Abtasttiefe muss mindestens 16 Bit betragen.</translation>
    </message>
    <message>
        <source>The file format does not match system requirements Audio sample Size must be 16bit and 22050Hz or higher</source>
        <translation>Das Dateiformat erfüllt nicht die Anforderungen: Die Abtasttiefe muss 16 Bit und die Abtastrate mindestens 22050 Hz betragen.</translation>
    </message>
    <message>
        <source>Incorrect chunk size information in RIFF file.</source>
        <translation>Falsche Chunk-Größe in der RIFF-Datei.</translation>
    </message>
    <message>
        <source>Cannot read %1 and other keys from the settings store %2: %3 (another program has held it for over %4 s); their defaults are used.</source>
        <translation>%1 und weitere Schlüssel können nicht aus dem Einstellungsspeicher %2 gelesen werden: %3 (ein anderes Programm hält ihn seit über %4 s); es gelten ihre Voreinstellungen.</translation>
    </message>
    <message>
        <source>Cannot read %1 and other keys from the settings store %2: %3; their defaults are used.</source>
        <translation>%1 und weitere Schlüssel können nicht aus dem Einstellungsspeicher %2 gelesen werden: %3; es gelten ihre Voreinstellungen.</translation>
    </message>
    <message>
        <source>Cannot read %1 from the settings store %2: %3 (another program has held it for over %4 s); its default is used.</source>
        <translation>%1 kann nicht aus dem Einstellungsspeicher %2 gelesen werden: %3 (ein anderes Programm hält ihn seit über %4 s); es gilt die Voreinstellung.</translation>
    </message>
    <message>
        <source>Cannot read %1 from the settings store %2: %3; its default is used.</source>
        <translation>%1 kann nicht aus dem Einstellungsspeicher %2 gelesen werden: %3; es gilt die Voreinstellung.</translation>
    </message>
    <message>
        <source>Cannot save %1 and other keys in the settings store %2: %3 (another program has held it for over %4 s)</source>
        <translation>%1 und weitere Schlüssel können nicht im Einstellungsspeicher %2 gespeichert werden: %3 (ein anderes Programm hält ihn seit über %4 s)</translation>
    </message>
    <message>
        <source>Cannot save %1 and other keys in the settings store %2: %3</source>
        <translation>%1 und weitere Schlüssel können nicht im Einstellungsspeicher %2 gespeichert werden: %3</translation>
    </message>
    <message>
        <source>Cannot save %1 in the settings store %2: %3 (another program has held it for over %4 s)</source>
        <translation>%1 kann nicht im Einstellungsspeicher %2 gespeichert werden: %3 (ein anderes Programm hält ihn seit über %4 s)</translation>
    </message>
    <message>
        <source>Cannot save %1 in the settings store %2: %3</source>
        <translation>%1 kann nicht im Einstellungsspeicher %2 gespeichert werden: %3</translation>
    </message>
    <message>
        <source>The settings store %1 cannot be read (%2) and cannot be moved aside: %3</source>
        <translation>Der Einstellungsspeicher %1 kann nicht gelesen werden (%2) und lässt sich nicht beiseitelegen: %3</translation>
    </message>
    <message>
        <source>The settings store %1 was damaged (%2). It is kept as %3 and a new one was started with the default settings.</source>
        <translation>Der Einstellungsspeicher %1 war beschädigt (%2). Er bleibt als %3 erhalten, und ein neuer wurde mit den Standardeinstellungen angelegt.</translation>
    </message>
    <message>
        <source>The run has stopped.</source>
        <translation>Die Wiedergabe wurde beendet.</translation>
    </message>
    <message>
        <source>The sound server went away, and the run has stopped.</source>
        <translation>Der Soundserver ist nicht mehr erreichbar, die Wiedergabe wurde beendet.</translation>
    </message>
    <message>
        <source>Play starts a new run once the server is back.</source>
        <translation>Sobald der Server wieder da ist, startet „Wiedergabe“ eine neue Wiedergabe.</translation>
    </message>
    <message>
        <source>Tempowarp: Cannot write the output file %1: %2</source>
        <translation>Tempowarp: Die Ausgabedatei %1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Recorder: Cannot write the capture file FRecord.dat: %1</source>
        <translation>Recorder: Die Aufnahmedatei FRecord.dat kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>No sound output: %1</source>
        <translation>Keine Tonausgabe: %1</translation>
    </message>
    <message>
        <source>Cannot start %1: %2</source>
        <translation>%1 kann nicht gestartet werden: %2</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Tempowarp ended without writing %1.</source>
        <translation>Tempowarp wurde beendet, ohne %1 zu schreiben.</translation>
    </message>
    <message>
        <source>Tempowarp did not write %1 within %2 ms.</source>
        <translation>Tempowarp hat %1 nicht innerhalb von %2 ms geschrieben.</translation>
    </message>
    <message>
        <source>Effect</source>
        <translation>Effekt</translation>
    </message>
    <message>
        <source>The run goes on without the effect.</source>
        <translation>Die Wiedergabe läuft ohne den Effekt weiter.</translation>
    </message>
    <message>
        <source>The 3D effect cannot use %1: cannot read the HRTF file %2 (libmysofa error %3)</source>
        <translation>Der 3D-Effekt kann %1 nicht verwenden: Die HRTF-Datei %2 kann nicht gelesen werden (libmysofa-Fehler %3)</translation>
    </message>
    <message>
        <source>The 3D effect cannot use %1: the HRTF file %2 is not a usable SimpleFreeFieldHRIR set (libmysofa error %3)</source>
        <translation>Der 3D-Effekt kann %1 nicht verwenden: Die HRTF-Datei %2 ist kein brauchbarer SimpleFreeFieldHRIR-Datensatz (libmysofa-Fehler %3)</translation>
    </message>
    <message>
        <source>The 3D effect cannot use %1: cannot resample the HRTF file %2 to %3 Hz</source>
        <translation>Der 3D-Effekt kann %1 nicht verwenden: Die HRTF-Datei %2 kann nicht auf %3 Hz umgerechnet werden</translation>
    </message>
    <message>
        <source>The 3D effect cannot use %1: %2</source>
        <translation>Der 3D-Effekt kann %1 nicht verwenden: %2</translation>
    </message>
    <message>
        <source>The 3D effect cannot be prepared: %1</source>
        <translation>Der 3D-Effekt kann nicht vorbereitet werden: %1</translation>
    </message>
    <message>
        <source>Line In</source>
        <translation>Line-Eingang</translation>
    </message>
    <message>
        <source>No line input was found, so nothing is recorded.</source>
        <translation>Es wurde kein Line-Eingang gefunden, daher wird nichts aufgenommen.</translation>
    </message>
    <message>
        <source>%1 is not a WAV file</source>
        <translation>%1 ist keine WAV-Datei</translation>
    </message>
    <message>
        <source>The decoder said: nothing</source>
        <translation>Der Decoder meldete nichts.</translation>
    </message>
    <message>
        <source>The decoder said: no channels or no sample rate</source>
        <translation>Der Decoder meldete: keine Kanäle oder keine Abtastrate</translation>
    </message>
    <message>
        <source>The decoder said: the file ends before its last frame (cut short?)</source>
        <translation>Der Decoder meldete: Die Datei endet vor ihrem letzten Frame (abgeschnitten?)</translation>
    </message>
    <message>
        <source>The decoder said: the file ends after %1 of %2 frames (cut short?)</source>
        <translation>Der Decoder meldete: Die Datei endet nach %1 von %2 Frames (abgeschnitten?)</translation>
    </message>
    <message>
        <source>The decoder said: %1</source>
        <translation>Der Decoder meldete: %1</translation>
    </message>
    <message>
        <source>Left out of the command line:</source>
        <translation>Von der Befehlszeile nicht übernommen:</translation>
    </message>
    <message>
        <source>%1: the name is not valid UTF-8</source>
        <translation>%1: Der Name ist kein gültiges UTF-8</translation>
    </message>
    <message>
        <source>%1: no such file</source>
        <translation>%1: Datei nicht gefunden</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>Phonoplex files (*.phx)</source>
        <translation>Phonoplex-Dateien (*.phx)</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>wav files (*.wav)</source>
        <translation>WAV-Dateien (*.wav)</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Play List</source>
        <translation>Wiedergabeliste</translation>
    </message>
    <message>
        <source>DIMENSION</source>
        <translation>DIMENSION</translation>
    </message>
    <message>
        <source>TRACK</source>
        <translation>BAHN</translation>
    </message>
    <message>
        <source>EFFECT</source>
        <translation>EFFEKT</translation>
    </message>
    <message>
        <source>Hide Main</source>
        <translation>Hauptbereich ausblenden</translation>
    </message>
    <message>
        <source>Open Main</source>
        <translation>Hauptbereich einblenden</translation>
    </message>
    <message>
        <source>Hide Setting</source>
        <translation>Einstellungen ausblenden</translation>
    </message>
    <message>
        <source>Open Seting</source>
        <translation>Einstellungen einblenden</translation>
    </message>
    <message>
        <source>Hide Room</source>
        <translation>Raum ausblenden</translation>
    </message>
    <message>
        <source>Open Room</source>
        <translation>Raum einblenden</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Show Panel Only</source>
        <translation>Nur die obere Leiste zeigen</translation>
    </message>
    <message>
        <source>Minimaize ALL</source>
        <translation>Alles minimieren</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>SCHLIESSEN</translation>
    </message>
    <message>
        <source>Import Play List</source>
        <translation>Wiedergabeliste importieren</translation>
    </message>
    <message>
        <source>Export Play List</source>
        <translation>Wiedergabeliste exportieren</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Vorheriges Stück</translation>
    </message>
    <message>
        <source>Rewind</source>
        <translation>Zurückspulen</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Fast Forward</source>
        <translation>Vorspulen</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Nächstes Stück</translation>
    </message>
    <message>
        <source>Loop</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Open Files</source>
        <translation>Dateien öffnen</translation>
    </message>
    <message>
        <source>Eject</source>
        <translation>Auswerfen</translation>
    </message>
    <message>
        <source>Open Wave Files</source>
        <translation>Wave-Dateien öffnen</translation>
    </message>
    <message>
        <source>Previous Track</source>
        <translation>Vorheriger Titel</translation>
    </message>
    <message>
        <source>Next Track</source>
        <translation>Nächster Titel</translation>
    </message>
    <message>
        <source>Close Main</source>
        <translation>Hauptbereich schließen</translation>
    </message>
    <message>
        <source>Reset Setting</source>
        <translation>Einstellungen zurücksetzen</translation>
    </message>
    <message>
        <source>Save Setting</source>
        <translation>Einstellungen speichern</translation>
    </message>
    <message>
        <source>SPEED BALL</source>
        <translation>BALLTEMPO</translation>
    </message>
    <message>
        <source>RAD BALL</source>
        <translation>BALLRADIUS</translation>
    </message>
    <message>
        <source>HOR BALL</source>
        <translation>BALL HOR.</translation>
    </message>
    <message>
        <source>VER BALL</source>
        <translation>BALL VERT.</translation>
    </message>
    <message>
        <source>SOUND PITCH</source>
        <translation>TONHÖHE</translation>
    </message>
    <message>
        <source>SOUND SPEED</source>
        <translation>TEMPO</translation>
    </message>
    <message>
        <source>Wave Files</source>
        <translation>Wave-Dateien</translation>
    </message>
    <message>
        <source>CD Player</source>
        <translation>CD-Spieler</translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation>Mikrofon</translation>
    </message>
    <message>
        <source>Line In</source>
        <translation>Line-Eingang</translation>
    </message>
    <message>
        <source>Close Setting</source>
        <translation>Einstellungen schließen</translation>
    </message>
    <message>
        <source>Close Room</source>
        <translation>Raum schließen</translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>Audio files (%1)</source>
        <translation>Audiodateien (%1)</translation>
    </message>
</context>
</TS>
