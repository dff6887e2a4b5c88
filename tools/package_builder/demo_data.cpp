/*
 * Holds the demo firmware's content as static tables: each language's interface strings, the icons
 * drawn as text rows and the 5 x 7 glyphs of the clock and capital fonts. Each accessor builds its
 * table in a function-local static on the first call and returns a reference to it afterwards.
 * iconPicture turns one icon's text rows into a Picture of the icon's depth, reading each
 * character through pixelValue and flipping the rows so that the last text row becomes the
 * display's row 0. The demo package builder reads these tables to lay out the string segments,
 * encode the images and build the bitmap and vector fonts.
 */
#include "package_builder/demo_data.h"

#include <cstring>

namespace kelbo::build::demo {

// Interface strings. Every language's segment begins with its own name and the month
// abbreviations, so the first one begins with "English", "JAN". Strings are UTF-8; \x01 is the
// battery symbol of the device's fonts.

const std::vector<Language>& languages() {
  // clang-format off
  static const std::vector<Language> kLanguages{
      {"English",
       "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC",
       "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun",
       "Music", "Videos", "Photos", "FM Radio", "Recordings", "Settings", "Now playing", "Shuffle",
       "Repeat", "Equalizer", "Volume", "Brightness", "Language", "Date and time", "Sleep timer",
       "Power off", "Artist:\t%s", "Album:\t%s", "Loading…",
       "\x01 Battery low\nPlease connect the charger", "Delete this file?\nIt cannot be restored.",
       "Yes", "No", "Back", "Free space: %d MB", "Firmware version %s"},
      {"Deutsch",
       "JAN", "FEB", "MÄR", "APR", "MAI", "JUN", "JUL", "AUG", "SEP", "OKT", "NOV", "DEZ",
       "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So",
       "Musik", "Videos", "Fotos", "UKW-Radio", "Aufnahmen", "Einstellungen", "Aktueller Titel",
       "Zufallswiedergabe", "Wiederholen", "Equalizer", "Lautstärke", "Helligkeit", "Sprache",
       "Datum und Uhrzeit", "Schlaf-Timer", "Ausschalten", "Interpret:\t%s", "Album:\t%s",
       "Wird geladen…", "\x01 Akku schwach\nBitte Ladegerät anschließen",
       "Diese Datei löschen?\nSie kann nicht wiederhergestellt werden.", "Ja", "Nein", "Zurück",
       "Freier Speicher: %d MB", "Firmware-Version %s"},
      {"Français",
       "JANV", "FÉVR", "MARS", "AVR", "MAI", "JUIN", "JUIL", "AOÛT", "SEPT", "OCT", "NOV", "DÉC",
       "Lun", "Mar", "Mer", "Jeu", "Ven", "Sam", "Dim",
       "Musique", "Vidéos", "Photos", "Radio FM", "Enregistrements", "Paramètres",
       "Lecture en cours", "Aléatoire", "Répéter", "Égaliseur", "Volume", "Luminosité", "Langue",
       "Date et heure", "Mise en veille", "Éteindre", "Artiste :\t%s", "Album :\t%s", "Chargement…",
       "\x01 Batterie faible\nBranchez le chargeur",
       "Supprimer ce fichier ?\nIl ne pourra pas être restauré.", "Oui", "Non", "Retour",
       "Espace libre : %d Mo", "Version du micrologiciel %s"},
      {"Español",
       "ENE", "FEB", "MAR", "ABR", "MAY", "JUN", "JUL", "AGO", "SEP", "OCT", "NOV", "DIC",
       "Lun", "Mar", "Mié", "Jue", "Vie", "Sáb", "Dom",
       "Música", "Vídeos", "Fotos", "Radio FM", "Grabaciones", "Ajustes", "Reproduciendo",
       "Aleatorio", "Repetir", "Ecualizador", "Volumen", "Brillo", "Idioma", "Fecha y hora",
       "Temporizador", "Apagar", "Artista:\t%s", "Álbum:\t%s", "Cargando…",
       "\x01 Batería baja\nConecte el cargador", "¿Borrar este archivo?\nNo se podrá recuperar.",
       "Sí", "No", "Atrás", "Espacio libre: %d MB", "Versión del firmware %s"},
      {"Italiano",
       "GEN", "FEB", "MAR", "APR", "MAG", "GIU", "LUG", "AGO", "SET", "OTT", "NOV", "DIC",
       "Lun", "Mar", "Mer", "Gio", "Ven", "Sab", "Dom",
       "Musica", "Video", "Foto", "Radio FM", "Registrazioni", "Impostazioni", "In riproduzione",
       "Casuale", "Ripeti", "Equalizzatore", "Volume", "Luminosità", "Lingua", "Data e ora",
       "Spegnimento automatico", "Spegni", "Artista:\t%s", "Album:\t%s", "Caricamento…",
       "\x01 Batteria scarica\nCollegare il caricabatterie",
       "Eliminare questo file?\nNon potrà essere recuperato.", "Sì", "No", "Indietro",
       "Spazio libero: %d MB", "Versione firmware %s"},
      {"Nederlands",
       "JAN", "FEB", "MRT", "APR", "MEI", "JUN", "JUL", "AUG", "SEP", "OKT", "NOV", "DEC",
       "Ma", "Di", "Wo", "Do", "Vr", "Za", "Zo",
       "Muziek", "Video's", "Foto's", "FM-radio", "Opnamen", "Instellingen", "Nu afspelen",
       "Willekeurig", "Herhalen", "Equalizer", "Volume", "Helderheid", "Taal", "Datum en tijd",
       "Slaaptimer", "Uitschakelen", "Artiest:\t%s", "Album:\t%s", "Laden…",
       "\x01 Batterij bijna leeg\nSluit de lader aan",
       "Dit bestand verwijderen?\nHet kan niet worden hersteld.", "Ja", "Nee", "Terug",
       "Vrije ruimte: %d MB", "Firmwareversie %s"},
      {"Português",
       "JAN", "FEV", "MAR", "ABR", "MAI", "JUN", "JUL", "AGO", "SET", "OUT", "NOV", "DEZ",
       "Seg", "Ter", "Qua", "Qui", "Sex", "Sáb", "Dom",
       "Música", "Vídeos", "Fotos", "Rádio FM", "Gravações", "Definições", "A reproduzir",
       "Aleatório", "Repetir", "Equalizador", "Volume", "Brilho", "Idioma", "Data e hora",
       "Temporizador", "Desligar", "Artista:\t%s", "Álbum:\t%s", "A carregar…",
       "\x01 Bateria fraca\nLigue o carregador",
       "Apagar este ficheiro?\nNão poderá ser recuperado.", "Sim", "Não", "Voltar",
       "Espaço livre: %d MB", "Versão do firmware %s"},
      {"Русский",
       "ЯНВ", "ФЕВ", "МАР", "АПР", "МАЙ", "ИЮН", "ИЮЛ", "АВГ", "СЕН", "ОКТ", "НОЯ", "ДЕК",
       "Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс",
       "Музыка", "Видео", "Фото", "FM-радио", "Записи", "Настройки", "Сейчас играет",
       "Случайный порядок", "Повтор", "Эквалайзер", "Громкость", "Яркость", "Язык", "Дата и время",
       "Таймер сна", "Выключить", "Исполнитель:\t%s", "Альбом:\t%s", "Загрузка…",
       "\x01 Батарея разряжена\nПодключите зарядное устройство",
       "Удалить этот файл?\nЕго нельзя будет восстановить.", "Да", "Нет", "Назад",
       "Свободно: %d МБ", "Версия прошивки %s"},
  };
  // clang-format on
  return kLanguages;
}

// Icons, drawn as text. Depth 1: '#' is set. Depth 2: '.', '-', '+', '#' are 0 to 3. Depth 4: a
// hex digit per pixel, '.' for 0. Higher values are brighter.

// The first icon is the one whose descriptor is the image sign: 11 x 11 at depth 2.
const std::vector<Icon>& icons() {
  // clang-format off
  static const std::vector<Icon> kIcons{
      {2, {  // speaker
          ".....#.....",
          "....##.....",
          "...#+#..-..",
          "####+#...-.",
          "#+++##.-..-",
          "#+++#+.-..-",
          "#+++##.-..-",
          "####+#...-.",
          "...#+#..-..",
          "....##.....",
          ".....#....."}},
      {1, {  // battery, empty
          "##############..",
          "#............#..",
          "#............###",
          "#............###",
          "#............###",
          "#............###",
          "#............#..",
          "##############.."}},
      {1, {  // battery, one bar
          "##############..",
          "#............#..",
          "#.###........###",
          "#.###........###",
          "#.###........###",
          "#.###........###",
          "#............#..",
          "##############.."}},
      {1, {  // battery, two bars
          "##############..",
          "#............#..",
          "#.###.###....###",
          "#.###.###....###",
          "#.###.###....###",
          "#.###.###....###",
          "#............#..",
          "##############.."}},
      {1, {  // battery, full
          "##############..",
          "#............#..",
          "#.###.###.######",
          "#.###.###.######",
          "#.###.###.######",
          "#.###.###.######",
          "#............#..",
          "##############.."}},
      {1, {  // arrow up
          "....#....",
          "...###...",
          "..#####..",
          ".#######.",
          "#########",
          "...###...",
          "...###...",
          "...###...",
          "...###..."}},
      {1, {  // arrow down
          "...###...",
          "...###...",
          "...###...",
          "...###...",
          "#########",
          ".#######.",
          "..#####..",
          "...###...",
          "....#...."}},
      {1, {  // arrow left
          "....#....",
          "...##....",
          "..#######",
          ".########",
          "#########",
          ".########",
          "..#######",
          "...##....",
          "....#...."}},
      {1, {  // arrow right
          "....#....",
          "....##...",
          "#######..",
          "########.",
          "#########",
          "########.",
          "#######..",
          "....##...",
          "....#...."}},
      {2, {  // play
          "##..........",
          "#+##........",
          "#+++##......",
          "#+++++##....",
          "#+++++++##..",
          "#+++++++++##",
          "#+++++++++##",
          "#+++++++##..",
          "#+++++##....",
          "#+++##......",
          "#+##........",
          "##.........."}},
      {2, {  // pause
          "............",
          ".###+..###+.",
          ".###+..###+.",
          ".###+..###+.",
          ".###+..###+.",
          ".###+..###+.",
          ".###+..###+.",
          ".###+..###+.",
          ".###+..###+.",
          ".###+..###+.",
          ".###+..###+.",
          "............"}},
      {4, {  // folder
          ".FFFFF..........",
          "FCCCCCF.........",
          "FCCCCCCFFFFFFFF.",
          "FCCCCCCCCCCCCCCF",
          "FFFFFFFFFFFFFFFF",
          "FAAAAAAAAAAAAAAF",
          "FAAAAAAAAAAAAAAF",
          "F99999999999999F",
          "F99999999999999F",
          "F88888888888888F",
          "F88888888888888F",
          "F77777777777777F",
          "F77777777777777F",
          "FFFFFFFFFFFFFFFF"}},
      {4, {  // note
          ".......FF...",
          ".......FFF..",
          ".......FEFF.",
          ".......F.EFF",
          ".......F..EF",
          ".......F...F",
          ".......F....",
          ".......F....",
          ".......F....",
          ".......F....",
          "..5BBBBF....",
          ".BFFFFFF....",
          "BFFFFFFF....",
          "BFFFFFFE....",
          ".BFFFFE5....",
          "..5BB5......"}},
  };
  // clang-format on
  return kIcons;
}

namespace {

// Maps one drawing character to a pixel value for the icon's depth. Any character a depth does not
// name gives 0, so '.' is 0 at every depth without a case of its own. For example, '+' at depth 2
// gives 2, and 'C' at depth 4 gives 12.
int pixelValue(int depth, char c) {
  // Only depths 1 and 2 have cases. Every other depth, 4 included, reads the character as a hex
  // digit.
  switch (depth) {
    case 1:
      return c == '#' ? 1 : 0;
    case 2:
      return c == '#' ? 3 : c == '+' ? 2 : c == '-' ? 1 : 0;
    default:
      // Decimal digits give 0 to 9, counted from '0' (for example, '7' gives 7).
      if (c >= '0' && c <= '9') {
        return c - '0';
      }
      // Only capital hex letters count: 'A' gives 10 and 'F' gives 15, the brightest value at
      // depth 4. A lowercase 'a' to 'f' falls through to 0.
      if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
      }
      // Covers '.' and any other character at depth 4 or higher.
      return 0;
  }
}

}  // namespace

// The display counts rows from the bottom: the last row
// drawn is row 0.
Picture iconPicture(const Icon& icon) {
  // The width comes from the first row's length alone, so the icon needs at least one row. The
  // rows are expected to be as long as the first, since every row is read up to that width.
  const auto width = static_cast<uint16_t>(std::strlen(icon.rows[0]));
  // One pixel row per text row. The count is cast to 16 bits like the width.
  const auto height = static_cast<uint16_t>(icon.rows.size());
  // The icon's depth becomes the picture's depth, so a depth-4 icon gives a 4-bit picture. Pixels
  // start blank and each one is then set below.
  Picture picture = Picture::blank(width, height, static_cast<uint8_t>(icon.depth));
  // y counts display rows from the bottom, so text row height - 1 - y is read. For the 11-row
  // speaker, y = 0 reads rows[10], the last one drawn, and y = 10 reads rows[0].
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Every pixel of the width x height grid is set once, with the value pixelValue gives for
      // that character at the icon's depth.
      picture.set(x, y,
                  static_cast<uint32_t>(pixelValue(icon.depth, icon.rows[height - 1 - y][x])));
    }
  }
  // The caller gets the finished picture. The demo builder encodes its pixels and writes a
  // descriptor with its width, height and depth, and demoIcons returns these same pictures.
  return picture;
}

// Fonts: 5 x 7 glyphs, drawn as text.

const std::vector<Glyph>& clockGlyphs() {
  // The clock font's glyphs: '0' to '9' and then ':', which follows '9' in ASCII. The order
  // matters because the font header takes the first glyph's code as the first character and the
  // vector's size as the glyph count. The glyphs must therefore stay in consecutive code order
  // with no gaps.
  static const std::vector<Glyph> kGlyphs{
      {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
      {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
      {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
      {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
      {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
      {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
      {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
      {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
      {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
      {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
      {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
  };
  // The same static vector comes back on every call. The builder keeps its address in a DemoFont
  // as well as reading its contents, so it must live as long as the program.
  return kGlyphs;
}

// The 26 capitals 'A' to 'Z' in consecutive code order, shared by the old-style bitmap font and
// the new-style vector font. The old font asks for 8 rows per glyph, and bitmapGlyphs writes that
// eighth row as 0 because the glyphs have only 7.
const std::vector<Glyph>& capitalGlyphs() {
  // Every row is 5 characters, and '#' is the only set pixel. In the bitmap fonts, column 0 goes
  // to bit 4, so "#...#" becomes 0x11. In the vector font, each horizontal run of '#' becomes one
  // stroke.
  static const std::vector<Glyph> kGlyphs{
      {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
      {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
      {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
      {'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
      {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
      {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
      {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
      {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
      {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
      {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
      {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
      {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
      {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
      {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
      {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
      {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
      {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
      {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
      {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
      {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
      {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
      {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
      {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
      {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
      {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
      {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
  };
  // Built once and shared by both fonts that use it, so a change here alters the old font and the
  // vector font together.
  return kGlyphs;
}

}  // namespace kelbo::build::demo
