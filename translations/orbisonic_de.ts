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
