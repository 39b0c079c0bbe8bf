import { Link } from 'react-router';
import { isNavItemActive, navItems } from './routes';

const itemBase =
  'flex h-[62px] w-full flex-col items-center justify-center gap-1 rounded-lg transition-colors duration-200';
const itemActive = 'bg-linear-to-r from-[#2563eb] to-[#3b82f6] text-white shadow-md shadow-[#3b82f6]/30';
const itemIdle = 'text-secondary hover:bg-card hover:text-primary';

/** The rail on the left: the logo tile and the seven items, the one for `pathname` lit. */
export function NavRail({ pathname }: { pathname: string }) {
  return (
    <nav aria-label="主导航" className="flex h-full w-[72px] shrink-0 flex-col border-r border-border bg-secondary">
      <div className="flex justify-center py-5">
        <div className="flex size-8 items-center justify-center rounded-lg bg-linear-to-br from-[#3b82f6] to-[#2563eb] text-sm font-bold text-white select-none">
          C
        </div>
      </div>
      <ul className="flex flex-col gap-1">
        {navItems.map((item) => {
          const active = isNavItemActive(item.path, pathname);
          return (
            <li key={item.path}>
              <Link
                to={item.path}
                aria-current={active ? 'page' : undefined}
                className={`${itemBase} ${active ? itemActive : itemIdle}`}
              >
                <i className={`${item.icon} text-lg`} aria-hidden="true" />
                <span className="text-[11px] leading-none">{item.label}</span>
              </Link>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
